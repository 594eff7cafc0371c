/* The system's public-key methods for EC, SM2, RSA and RSA-PSS keys, served
 * by the engine, and the digest start that prefixes Z. */
#ifndef NUBO_PKEY_METHS_H
#define NUBO_PKEY_METHS_H

#include <openssl/engine.h>
#include <openssl/evp.h>

#ifdef __cplusplus
extern "C" {
#endif

const EVP_PKEY_METHOD *ec_pkey_meth(void);
const EVP_PKEY_METHOD *sm2_pkey_meth(void);
const EVP_PKEY_METHOD *rsa_pkey_meth(void);
const EVP_PKEY_METHOD *rsa_pss_pkey_meth(void);

/* The engine's public-key method callback (ENGINE_set_pkey_meths). */
int sm_pkey_meths(ENGINE *e, EVP_PKEY_METHOD **pmeth, const int **nids, int nid);

/* Slots shared by the EC routing and the SM2 method. */
int pkey_sm2_sign(EVP_PKEY_CTX *ctx, unsigned char *sig, size_t *siglen,
                  const unsigned char *tbs, size_t tbslen);
int pkey_sm2_verify(EVP_PKEY_CTX *ctx, const unsigned char *sig, size_t siglen,
                    const unsigned char *tbs, size_t tbslen);
int pkey_sm2_encrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen,
                     const unsigned char *in, size_t inlen);
int pkey_sm2_decrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen,
                     const unsigned char *in, size_t inlen);
int pkey_sm2_digest_custom(EVP_PKEY_CTX *ctx, EVP_MD_CTX *mctx);

int pkey_rsa_digestsign(EVP_MD_CTX *ctx, unsigned char *sig, size_t *siglen,
                        const unsigned char *tbs, size_t tbslen);
int pkey_rsa_digestverify(EVP_MD_CTX *ctx, const unsigned char *sig, size_t siglen,
                          const unsigned char *tbs, size_t tbslen);

/* Digest start with a key: SM3 with an EC key on the SM2 curve starts with Z. */
int EVP_DigestInit_ext(EVP_MD_CTX *ctx, const EVP_MD *type, ENGINE *impl, EVP_PKEY *pkey);

#ifdef __cplusplus
}
#endif

#endif
