// The straightforward white-box construction, written as plainly as the
// arithmetic reads: one parity per matrix entry, one matrix-vector product
// per table entry. It draws from the same generator in the same order as the
// library, so both build the same context from the same generator state.
#ifndef NUBO_TESTS_WB_REFERENCE_H
#define NUBO_TESTS_WB_REFERENCE_H

#include <cstdint>

#include "whitebox/wbsm4.h"

namespace wbref {

uint32_t mat_vec(const wb_m32_t &m, uint32_t x);
uint8_t mat_vec8(const wb_m8_t &m, uint8_t x);
wb_m32_t transpose(const wb_m32_t &m);
wb_m32_t mul(const wb_m32_t &a, const wb_m32_t &b);
wb_m8_t mul8(const wb_m8_t &a, const wb_m8_t &b);
uint32_t affine(const wb_aff32_t &a, uint32_t x);
uint8_t affine8(const wb_aff8_t &a, uint8_t x);
wb_aff32_t compose(const wb_aff32_t &f, const wb_aff32_t &g);
bool is_identity(const wb_m32_t &m);
bool is_identity8(const wb_m8_t &m);
int rank(wb_m32_t m);

void gen_matpair(wb_m32_t *m, wb_m32_t *m_inv);
void gen_matpair8(wb_m8_t *m, wb_m8_t *m_inv);
void gen_affine_pair(wb_aff32_t *a, wb_aff32_t *a_inv);
void gen_affine_pair8(wb_aff8_t *a, wb_aff8_t *a_inv);

// Fills a caller-owned context; same draws as wbsm4_ctx_new.
void ctx_build(int enc, const unsigned char key[16], wbsm4_ctx_t *ctx);

} // namespace wbref

#endif
