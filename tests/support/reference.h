// Independent references: the crypto library's own provider implementations,
// computed with the system's engine set aside.
#ifndef NUBO_TEST_REFERENCE_H
#define NUBO_TEST_REFERENCE_H

#include <string>

#include "support/test_support.h"

namespace reference
{

// name: a provider cipher name such as "SM4-CBC" or "AES-128-CFB".
bytes encrypt(const std::string &name, const bytes &key, const bytes &iv, const bytes &in, bool padding);
// GCM with a 16-byte tag appended to the ciphertext.
bytes gcm_encrypt(const std::string &name, const bytes &key, const bytes &iv, const bytes &aad, const bytes &in);
bytes hmac(const std::string &digest, const bytes &key, const bytes &data);
bytes cmac(const std::string &cipher, const bytes &key, const bytes &data);
bytes digest(const std::string &name, const bytes &data);

} // namespace reference

#endif
