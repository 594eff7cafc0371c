/* RSA on the kit for the crypto library's RSA keys. */
#ifndef NUBO_RSA_IPP_H
#define NUBO_RSA_IPP_H

#include <stddef.h>

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "../../ippcp/ippcp_pk.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Loads bn into kit_bn, which must already be sized for it. Gives 1 on success, and 0 on an
   allocation or kit failure. */
int ipp_rsa_set_bn(const BIGNUM *bn, IppsBigNumState *kit_bn);

/* Encryption and decryption give 1 with *out_len set, or 0. out must hold RSA_size(rsa) bytes, and
   the raw forms always write that many. */
int ipp_rsa_pkcs1_encrypt(const unsigned char *in, int in_len, unsigned char *out, int *out_len,
                          RSA *rsa);
int ipp_rsa_raw_encrypt(const unsigned char *in, int in_len, unsigned char *out, int *out_len,
                        RSA *rsa);
int ipp_rsa_pkcs1_decrypt(const unsigned char *in, int in_len, unsigned char *out, int *out_len,
                          RSA *rsa);
int ipp_rsa_raw_decrypt(const unsigned char *in, int in_len, unsigned char *out, int *out_len,
                        RSA *rsa);

/* md_nid is the digest's object number; the kit hashes msg itself. */
int ipp_rsa_pkcs1_sign(int md_nid, const unsigned char *msg, size_t msg_len, unsigned char *sig,
                       size_t *sig_len, RSA *rsa);
/* PSS uses a fresh random salt as long as the digest, so two signatures of the same message
   differ. */
int ipp_rsa_pss_sign(int md_nid, const unsigned char *msg, size_t msg_len, unsigned char *sig,
                     size_t *sig_len, RSA *rsa);
/* Verification gives 1 only for a valid signature whose length equals RSA_size(rsa); any failure
   gives 0. */
int ipp_rsa_pkcs1_verify(int md_nid, const unsigned char *msg, size_t msg_len,
                         const unsigned char *sig, size_t sig_len, RSA *rsa);
int ipp_rsa_pss_verify(int md_nid, const unsigned char *msg, size_t msg_len,
                       const unsigned char *sig, size_t sig_len, RSA *rsa);

/* Routing by padding mode: the output length, or -1. */
int rsa_ipp_public_encrypt(int in_len, const unsigned char *in, unsigned char *out, RSA *rsa,
                           int padding);
/* Like rsa_ipp_public_encrypt, this serves only PKCS #1 v1.5 and no padding. */
int rsa_ipp_private_decrypt(int in_len, const unsigned char *in, unsigned char *out, RSA *rsa,
                            int padding);

#ifdef __cplusplus
}
#endif

#endif
