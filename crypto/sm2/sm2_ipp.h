/* SM2 on the kit: key bytes, Z, signatures, encryption, and the DER
 * ciphertext. Keys are EC keys on the SM2 curve. */
#ifndef NUBO_SM2_IPP_H
#define NUBO_SM2_IPP_H

#include <stddef.h>
#include <stdint.h>

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>

#include "../../ippcp/ippcp_pk.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The published default user id of SM2. */
extern const char sm2_default_user_id[17];
#define SM2_DEFAULT_USER_ID_LEN 16
/* Largest DER signature on the SM2 curve. */
#define SM2_MAX_SIG_LEN 72

/* Named apart from the crypto library's own record, which a static libcrypto
 * exports under the plain name. */
typedef struct SM2_IPP_Ciphertext_st {
    BIGNUM *C1x;
    BIGNUM *C1y;
    ASN1_OCTET_STRING *C3;
    ASN1_OCTET_STRING *C2;
} SM2_IPP_Ciphertext;

DECLARE_ASN1_FUNCTIONS(SM2_IPP_Ciphertext)

/* Key bytes. */
int get_prvkey_from_ec_key(const EC_KEY *key, unsigned char out[32]);
int get_pubkey_from_ec_key(const EC_KEY *key, unsigned char out[65]);
int get_pubkey_from_point(const EC_GROUP *group, const EC_POINT *point, unsigned char out[65]);

/* Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA). */
int sm2_compute_z(const unsigned char *id, int id_len, const unsigned char *pub, int pub_len,
                  unsigned char out[32]);
int sm2_compute_z_digest(unsigned char *out, const EVP_MD *digest, const unsigned char *id,
                         size_t id_len, const EC_KEY *key);

/* Signatures over a digest value e. */
int sm2_sign(const unsigned char *dgst, int dgst_len, unsigned char *sig, unsigned int *sig_len,
             EC_KEY *key);
int sm2_verify(const unsigned char *dgst, int dgst_len, const unsigned char *sig, int sig_len,
               EC_KEY *key);
int ipp_sm2_sign(const unsigned char *dgst, int dgst_len, unsigned char *sig,
                 unsigned int *sig_len, const unsigned char *prv, int prv_len);
int ipp_sm2_verify(const unsigned char *dgst, int dgst_len, const unsigned char *sig, int sig_len,
                   const unsigned char *pub, int pub_len);

/* Encryption in the DER form C1x, C1y, C3, C2. */
int sm2_encrypt(const EC_KEY *key, const EVP_MD *digest, const unsigned char *msg, size_t msg_len,
                unsigned char *out, size_t *out_len);
int sm2_decrypt(const EC_KEY *key, const EVP_MD *digest, const unsigned char *ct, size_t ct_len,
                unsigned char *out, size_t *out_len);
int sm2_plaintext_size(const unsigned char *ct, size_t ct_len, size_t *pt_len);
int ipp_sm2_encrypt(const unsigned char *msg, int msg_len, unsigned char *out,
                    const unsigned char *pub, int pub_len);
int ipp_sm2_decrypt(const unsigned char *ct, int ct_len, unsigned char *out,
                    const unsigned char *prv, int prv_len);
int sm2_kdf(const unsigned char *in, int in_len, unsigned char *out, int out_len);

/* Kit helpers shared with key agreement. */
IppsBigNumState *ipp_bn_new(int words, const Ipp32u *data);
void ipp_bn_free(IppsBigNumState *bn);
IppsPRNGState *ipp_prng_new(int seed_words);
void ipp_prng_free(IppsPRNGState *prng);

#ifdef __cplusplus
}
#endif

#endif
