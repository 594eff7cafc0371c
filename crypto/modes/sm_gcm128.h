/* GCM (NIST SP 800-38D) over any 128-bit block function. The crypto
 * library's own GCM state is opaque, so it can be neither embedded nor
 * copied; this one is a plain structure: a byte copy is an equal state once
 * its key is pointed at the copy's key schedule (sm_gcm128_rebind).
 * Results follow the crypto library's generic GCM routines. */
#ifndef CRYPTO_MODES_SM_GCM128_H
#define CRYPTO_MODES_SM_GCM128_H

#include <stddef.h>
#include <stdint.h>

#include <openssl/modes.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct sm_gcm128_context_st {
    uint64_t htable[16][2]; /* multiples of H for 4-bit steps, {hi, lo} */
    unsigned char yi[16];   /* counter block */
    unsigned char eki[16];  /* key stream of the current block */
    unsigned char ek0[16];  /* E(K, Y0), masks the tag */
    unsigned char xi[16];   /* GHASH accumulator */
    uint64_t aad_len;
    uint64_t text_len;
    unsigned int ares; /* bytes of a partial additional-data block */
    unsigned int mres; /* bytes of a partial text block */
    block128_f block;
    const void *key;
} SM_GCM128_CONTEXT;

void sm_gcm128_init(SM_GCM128_CONTEXT *ctx, const void *key, block128_f block);
void sm_gcm128_rebind(SM_GCM128_CONTEXT *ctx, const void *key);
void sm_gcm128_setiv(SM_GCM128_CONTEXT *ctx, const unsigned char *iv, size_t len);
/* 0, or -1 past 2^61 bytes, or -2 after the first text byte. */
int sm_gcm128_aad(SM_GCM128_CONTEXT *ctx, const unsigned char *aad, size_t len);
/* 0, or -1 past 2^36 - 32 bytes of text. */
int sm_gcm128_encrypt(SM_GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len);
int sm_gcm128_decrypt(SM_GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len);
/* Compares the first len tag bytes in constant time: 0 on a match. */
int sm_gcm128_finish(SM_GCM128_CONTEXT *ctx, const unsigned char *tag, size_t len);
void sm_gcm128_tag(SM_GCM128_CONTEXT *ctx, unsigned char *tag, size_t len);

#ifdef __cplusplus
}
#endif

#endif
