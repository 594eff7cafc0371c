/* The system's cipher records. The five SM4 records take the place of the
 * crypto library's own behind EVP_sm4_ecb() ... EVP_sm4_ctr() (the engine
 * serves them by object); SMS4 and SMS4-GCM are records on objects of their
 * own. Each accessor returns its constant record, null only when memory ran
 * out at its first call. */
#ifndef CRYPTO_EVP_SM_EVP_H
#define CRYPTO_EVP_SM_EVP_H

#include <openssl/evp.h>

#ifdef __cplusplus
extern "C" {
#endif

const EVP_CIPHER *sm4_ipp_ecb(void);
const EVP_CIPHER *sm4_ipp_cbc(void);
const EVP_CIPHER *sm4_ipp_cfb128(void);
const EVP_CIPHER *sm4_ipp_ofb(void);
const EVP_CIPHER *sm4_ipp_ctr(void);
const EVP_CIPHER *EVP_sms4(void);
const EVP_CIPHER *EVP_sms4_gcm(void);

/* Names of the system's records in the cipher-name table; runs once. */
void sm_add_all_ciphers(void);
/* The SM3 record under the digest names "SM3", "sm3" and its aliases. */
void sm_add_all_digests(void);

#ifdef __cplusplus
}
#endif

#endif
