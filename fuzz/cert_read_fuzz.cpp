// Fuzz target for certificate reading from memory: PEM, base64 and DER of a
// certificate, PKCS#7 and PKCS#12 (opened with a fixed password).
#include <cstddef>
#include <cstdint>

#include <openssl/x509.h>

#include "nubo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = nubo_library_init(nullptr) == NUBO_OK;
    (void)started;
    // A length of 0 would name a file: memory input only.
    if (size == 0 || size > 65536)
        return 0;
    X509 *cert = nullptr;
    if (nubo_certificate_read(data, static_cast<int>(size), "pass", &cert) == NUBO_OK && cert == nullptr)
        __builtin_trap();
    X509_free(cert);
    return 0;
}
