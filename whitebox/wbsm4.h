/* White-box SM4: SM4 in ECB or CBC mode with PKCS#7 padding whose block
 * operation runs on lookup tables generated per call from the round keys and
 * random affine encodings, so that no round key and no plain state word
 * appears on the block path.
 *
 * Context construction draws from the process-wide, unlocked generator of
 * wb_matrix.h: callers serialise wbsm4_ctx_new, wbsm4_encrypt and
 * wbsm4_decrypt (in the library they run in the page's one thread). */
#ifndef NUBO_WBSM4_H
#define NUBO_WBSM4_H

#include <stdint.h>

#include "nubo/nubo_decls.h"
#include "whitebox/wb_matrix.h"

NUBO_BEGIN_DECLS

#define WBSM4_OK 0
#define WBSM4_ERR_ARG 7          /* null argument, bad length */
#define WBSM4_ERR_OUT_SIZE 9     /* output capacity too small */
#define WBSM4_ERR_NO_CTX 10      /* block operation without a context */
#define WBSM4_ERR_KEY_IV_LEN 11  /* key not 16 bytes, IV neither 0 nor 16 */
#define WBSM4_ERR_MEMORY 12      /* allocation failed */

/* Everything a block operation needs; the encodings that built it are gone.
 * Holds key material: wbsm4_ctx_free wipes it. */
typedef struct wbsm4_ctx_st {
    wb_aff32_t round_in[32][3];  /* X_{r+1+k}: state encoding -> round's byte encoding */
    wb_aff32_t round_carry[32];  /* X_r -> encoding of X_{r+4}, plus a mask */
    wb_aff32_t round_out[32];    /* XOR of the table words -> encoding of X_{r+4}, plus the mask */
    wb_aff32_t input_enc[4];
    wb_aff32_t output_dec[4];
    uint32_t round_tables[32][4][256]; /* [round][byte position, 0 = most significant][byte] */
} wbsm4_ctx_t;

/* SM4 key expansion: 32 round keys from a 16-byte key. */
void wbsm4_set_key(const unsigned char *key, uint32_t *rk);
void wbsm4_set_encrypt_key(const unsigned char *key, uint32_t *rk);
void wbsm4_set_decrypt_key(const unsigned char *key, uint32_t *rk);

/* Builds a context for encryption (enc non-zero) or decryption. WBSM4_OK and
 * the context in *out (free it with wbsm4_ctx_free); WBSM4_ERR_ARG;
 * WBSM4_ERR_MEMORY. */
int wbsm4_ctx_new(int enc, const unsigned char *key, int key_len, wbsm4_ctx_t **out);
/* Wipes and frees; accepts null. */
void wbsm4_ctx_free(wbsm4_ctx_t *ctx);

/* One 16-byte block: input encoding, the 32 rounds, output decoding.
 * WBSM4_OK, or WBSM4_ERR_NO_CTX. in and out may be the same block. */
int wbsm4_encode_input(const wbsm4_ctx_t *ctx, const unsigned char *in, unsigned char *out);
int wbsm4_rounds(const wbsm4_ctx_t *ctx, const unsigned char *in, unsigned char *out);
int wbsm4_decode_output(const wbsm4_ctx_t *ctx, const unsigned char *in, unsigned char *out);

/* A 16-byte IV gives CBC; a null IV or one of length 0 gives ECB. PKCS#7
 * padding is always added on encryption; on decryption it is removed when it
 * is well formed and the data comes back whole otherwise. A null out asks
 * for the size; *out_len holds the capacity on entry and the length produced
 * on return. WBSM4_OK, WBSM4_ERR_ARG (also for a negative length),
 * WBSM4_ERR_OUT_SIZE, WBSM4_ERR_KEY_IV_LEN or WBSM4_ERR_MEMORY. */
int wbsm4_encrypt(const unsigned char *key, int key_len, const unsigned char *iv, int iv_len,
                  const unsigned char *in, int in_len, unsigned char *out, int *out_len);
int wbsm4_decrypt(const unsigned char *key, int key_len, const unsigned char *iv, int iv_len,
                  const unsigned char *in, int in_len, unsigned char *out, int *out_len);

NUBO_END_DECLS

#endif
