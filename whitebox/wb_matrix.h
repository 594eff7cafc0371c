/* Building blocks of the white-box SM4 cipher: bit matrices over GF(2),
 * affine maps on words and bytes, random invertible matrices and affine
 * encodings generated with their inverses, and the pseudo-random generator
 * that drives them.
 *
 * Bit conventions, shared by every table of the cipher: component 0 of a
 * 32-bit vector is bit 31, of a byte bit 7. Row i of a matrix is one word
 * (byte) whose bit 31 - j (7 - j) is the entry in column j. M·x sets
 * component i when row i AND x has odd parity.
 *
 * Nothing here allocates or fails. The generator's three words are
 * process-wide and unlocked: callers serialise every function that draws
 * from it (the generators and the cipher's context construction); the pure
 * products may run anywhere. */
#ifndef NUBO_WB_MATRIX_H
#define NUBO_WB_MATRIX_H

#include <stdint.h>

#include "nubo/nubo_decls.h"

NUBO_BEGIN_DECLS

typedef struct wb_m32_st {
    uint32_t row[32];
} wb_m32_t;

typedef struct wb_m8_st {
    uint8_t row[8];
} wb_m8_t;

/* x -> mat·x XOR vec */
typedef struct wb_aff32_st {
    wb_m32_t mat;
    uint32_t vec;
} wb_aff32_t;

typedef struct wb_aff8_st {
    wb_m8_t mat;
    uint8_t vec;
} wb_aff8_t;

/* Generator state: zero at load, never reset. */
extern uint32_t wb_rand_index;
extern uint32_t wb_rand_offset;
extern uint32_t wb_seed_counter;

/* The generator's step: squaring modulo the prime 2^32 - 5, folded so that it
 * permutes 0 .. p - 1; values from p upward map to themselves. */
uint32_t wb_q(uint32_t x);
void wb_random_init(uint32_t seed);
uint32_t wb_random(void);
/* Seeds from the clock second XOR the reseed counter, and counts the reseed. */
void wb_random_reseed(void);
/* Seconds since 1970, low 32 bits: the clock of the reseed. */
uint32_t wb_clock_seconds(void);

uint32_t wb_mat_mul_num_m32(const wb_m32_t *m, uint32_t x);
void wb_mat_mul_vec_m32(const wb_m32_t *m, uint32_t x, uint32_t *out);
void wb_mat_mul_num_m8(wb_m8_t m, uint8_t x, uint8_t *out);
void wb_mat_trans_m32(const wb_m32_t *m, wb_m32_t *t);
/* c = a·b; c must not overlap a or b. */
void wb_mat_mul_m32(const wb_m32_t *a, const wb_m32_t *b, wb_m32_t *c);
void wb_identity_m32(wb_m32_t *m);

uint32_t wb_affine_m32(wb_aff32_t a, uint32_t x);
uint8_t wb_affine_m8(wb_aff8_t a, uint8_t x);
/* a0 acts on the most significant byte, a3 on the least. */
void wb_mat_diag_m8_to_m32(wb_aff8_t a0, wb_aff8_t a1, wb_aff8_t a2, wb_aff8_t a3,
                           wb_aff32_t *out);
/* out = f∘g, x -> f(g(x)); out must not overlap f or g. */
void wb_affine_mix_m32(const wb_aff32_t *f, const wb_aff32_t *g, wb_aff32_t *out);

/* A random invertible matrix and its inverse; two reseeds. */
void wb_gen_matpair_m32(wb_m32_t *m, wb_m32_t *m_inv);
void wb_gen_matpair_m8(wb_m8_t *m, wb_m8_t *m_inv);
/* A random affine map and its inverse; three reseeds. */
void wb_gen_affine_pair_m32(wb_aff32_t *a, wb_aff32_t *a_inv);
void wb_gen_affine_pair_m8(wb_aff8_t *a, wb_aff8_t *a_inv);

NUBO_END_DECLS

#endif
