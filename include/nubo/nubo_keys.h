/* Certificates and keys from bytes in memory or from a file: data holds len
 * bytes, or a NUL-terminated file path when len is 0. */
#ifndef NUBO_KEYS_H
#define NUBO_KEYS_H

#include <openssl/types.h>

#include "nubo_base.h"

NUBO_BEGIN_DECLS

/* Key-pair types of nubo_keypair_read. */
#define NUBO_KEY_SM2 1
#define NUBO_KEY_RSA 3

/* One certificate: PEM, one-line base64 of DER, DER; else the last
 * certificate of a PKCS#7; else the certificate of a PKCS#12 opened with
 * password. With a null cert_out the input is only tested. */
nubo_status_t nubo_certificate_read(const void *data, int len, const char *password, X509 **cert_out);

/* One key object from a private side (sk), a public side (pk) or both: PEM,
 * base64 DER, DER or PKCS#12, or raw or base64 SM2 or RSA numbers. */
nubo_status_t nubo_keypair_read(int type, const void *sk, int sk_len, const void *pk, int pk_len, const char *password,
                                EVP_PKEY **key_out);

NUBO_END_DECLS

#endif
