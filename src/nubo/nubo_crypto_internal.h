/* The steps behind the one-shot crypto services. A handle is released only
 * by its one-shot, so the steps stay inside the library. */
#ifndef NUBO_CRYPTO_INTERNAL_H
#define NUBO_CRYPTO_INTERNAL_H

#include <openssl/evp.h>

#include "nubo.h"
#include "pkg/openssl/pkg.h"

NUBO_BEGIN_DECLS

/* The cipher object of an (algorithm, mode) pair, or null outside the table. */
const EVP_CIPHER *nubo_crypto_cipher_get(int alg, int mode);

typedef struct nubo_cipher_st {
    EVP_CIPHER_CTX *ctx;
    int enc;
    const unsigned char *tag; /* borrowed from the configuration */
    int tag_len;
} nubo_cipher_t;

typedef struct nubo_hmac_st {
    HMAC_CTX *ctx;
} nubo_hmac_t;

typedef struct nubo_cmac_st {
    CMAC_CTX *ctx;
} nubo_cmac_t;

nubo_status_t nubo_crypto_cipher_init(int enc, const nubo_cipher_config_t *cfg, nubo_cipher_t **out);
nubo_status_t nubo_crypto_cipher_update(nubo_cipher_t *cipher, const unsigned char *in, int in_len, unsigned char *out,
                                        int *out_len);
nubo_status_t nubo_crypto_cipher_final(nubo_cipher_t *cipher, unsigned char *out, int *out_len, int tag_len,
                                       unsigned char *tag);

nubo_status_t nubo_crypto_hmac_init(const nubo_hmac_config_t *cfg, nubo_hmac_t **out);
nubo_status_t nubo_crypto_cmac_init(const nubo_cmac_config_t *cfg, nubo_cmac_t **out);

NUBO_END_DECLS

#endif
