/* Crypto services: one-shot ciphers, HMAC, CMAC, key derivation, random bytes
 * and base64. Byte buffers: input as pointer and length; output as pointer and
 * an int that holds the room on entry and the produced length on return. */
#ifndef NUBO_CRYPTO_H
#define NUBO_CRYPTO_H

#include "nubo_base.h"

NUBO_BEGIN_DECLS

/* Cipher algorithms; also the CMAC cipher values. */
#define NUBO_CIPHER_SM4 1
#define NUBO_CIPHER_AES128 5
#define NUBO_CIPHER_AES192 6
#define NUBO_CIPHER_AES256 7

#define NUBO_MODE_ECB 1
#define NUBO_MODE_CBC 2
#define NUBO_MODE_CFB 3 /* 128-bit feedback */
#define NUBO_MODE_OFB 4
#define NUBO_MODE_CTR 5
#define NUBO_MODE_GCM 6

#define NUBO_PADDING_NONE 0
#define NUBO_PADDING_PKCS7 1 /* ECB and CBC; the other modes ignore it */

/* Hash algorithms of HMAC and the key derivation. */
#define NUBO_HASH_SM3 1
#define NUBO_HASH_SHA256 4
#define NUBO_HASH_SHA384 5
#define NUBO_HASH_SHA512 6

typedef struct nubo_cipher_config_st {
    int alg;
    int mode;
    int padding;
    const unsigned char *key;
    int key_len;
    const unsigned char *iv;
    int iv_len;               /* ignored in ECB mode */
    const unsigned char *aad; /* GCM only */
    int aad_len;
    const unsigned char *tag; /* GCM decryption: the expected tag */
    int tag_len;
} nubo_cipher_config_t;

typedef struct nubo_hmac_config_st {
    int alg; /* NUBO_HASH_* */
    const unsigned char *key;
    int key_len;
} nubo_hmac_config_t;

typedef struct nubo_cmac_config_st {
    int alg; /* NUBO_CIPHER_*: the CMAC runs on that cipher in CBC mode */
    const unsigned char *key;
    int key_len;
} nubo_cmac_config_t;

/* One message in one call. The output needs room for in_len + 16 bytes;
 * there is no size query. enc: 1 encrypt, 0 decrypt. When encrypting with
 * GCM, tag (may be null) receives tag_len bytes of the tag. */
nubo_status_t nubo_crypto_cipher(int enc, const nubo_cipher_config_t *cfg, const unsigned char *in, int in_len,
                                 unsigned char *out, int *out_len, int tag_len, unsigned char *tag);
nubo_status_t nubo_crypto_encrypt(const nubo_cipher_config_t *cfg, const unsigned char *in, int in_len,
                                  unsigned char *out, int *out_len, int tag_len, unsigned char *tag);
nubo_status_t nubo_crypto_decrypt(const nubo_cipher_config_t *cfg, const unsigned char *in, int in_len,
                                  unsigned char *out, int *out_len);

/* MACs of one buffer; a null out asks for the MAC size. */
nubo_status_t nubo_crypto_hmac(const nubo_hmac_config_t *cfg, const unsigned char *data, int data_len,
                               unsigned char *out, int *out_len);
nubo_status_t nubo_crypto_cmac(const nubo_cmac_config_t *cfg, const unsigned char *data, int data_len,
                               unsigned char *out, int *out_len);

/* ANSI X9.63 key derivation without shared information; out_len bytes. */
nubo_status_t nubo_crypto_kdf(int alg, const unsigned char *z, int z_len, unsigned char *out, int out_len);

nubo_status_t nubo_crypto_gen_random(int len, unsigned char *buf);

/* Base64 on one line, NUL-terminated (the NUL is not counted). A null out
 * asks for the size: ((in_len + 2) / 3) * 4 + 1. */
nubo_status_t nubo_crypto_base64_encode(const unsigned char *in, int in_len, char *out, int *out_len);
/* Accepts one line or lines. A null out asks for a size that is at least
 * one more than the decoded length: (in_len / 4) * 3 + 1. */
nubo_status_t nubo_crypto_base64_decode(const char *in, int in_len, unsigned char *out, int *out_len);

NUBO_END_DECLS

#endif
