/* Software SM4 block cipher (GB/T 32907): key schedule and the encryption of
 * one block.
 * Decryption is encryption with the round keys in reverse order. */
#ifndef CRYPTO_SM4_SMS4_H
#define CRYPTO_SM4_SMS4_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sms4_key_st {
    uint32_t rk[32]; /* round keys in encryption order */
} sms4_key_t;

void sms4_set_encrypt_key(sms4_key_t *ks, const unsigned char key[16]);
/* The block128_f signature; in and out may be the same block. */
void sms4_encrypt(const unsigned char in[16], unsigned char out[16], const void *ks);

#ifdef __cplusplus
}
#endif

#endif
