// Layouts of the kit's public-key objects and the bridges between their
// word arrays and libcrypto's BIGNUM.
#ifndef NUBO_IPPCP_PK_INTERNAL_H
#define NUBO_IPPCP_PK_INTERNAL_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include <openssl/bn.h>

#include "ippcp_pk.h"

struct ipp_bignum_st {
    uint32_t magic;
    int32_t sign; // IppsBigNumPOS or IppsBigNumNEG
    int32_t room; // capacity in words
    int32_t used; // significant words; 0 for zero
    // room words follow, least significant first
};

namespace ippcp {

constexpr uint32_t kBigNumMagic = 0x4e474942; // "BIGN"
constexpr uint32_t kMontMagic = 0x544e4f4d;
constexpr uint32_t kPrngMagic = 0x474e5250;
constexpr uint32_t kEccpMagic = 0x50434345;
constexpr uint32_t kPointMagic = 0x544e4950;
constexpr uint32_t kRsaPubMagic = 0x42555052;
constexpr uint32_t kRsaPrvMagic = 0x56525052;
constexpr uint32_t kRsaPrv1Magic = 0x31525052;

inline int words_for_bits(int bits) { return (bits + 31) / 32; }

inline Ipp32u *bn_words(IppsBigNumState *bn) { return reinterpret_cast<Ipp32u *>(bn + 1); }
inline const Ipp32u *bn_words(const IppsBigNumState *bn)
{
    return reinterpret_cast<const Ipp32u *>(bn + 1);
}
inline int bn_state_size(int words)
{
    return static_cast<int>(sizeof(IppsBigNumState)) + words * 4;
}
inline bool bn_valid(const IppsBigNumState *bn)
{
    return bn != nullptr && bn->magic == kBigNumMagic;
}

struct bn_free_clear {
    void operator()(BIGNUM *b) const { BN_clear_free(b); }
};
using bn_ptr = std::unique_ptr<BIGNUM, bn_free_clear>;
struct bn_ctx_free {
    void operator()(BN_CTX *c) const { BN_CTX_free(c); }
};
using bn_ctx_ptr = std::unique_ptr<BN_CTX, bn_ctx_free>;

// A new BIGNUM holding the state's value; null on allocation failure.
bn_ptr bn_get(const IppsBigNumState *bn);
// Stores a BIGNUM; ippStsOutOfRangeErr when it needs more words than the room.
IppStatus bn_put(const BIGNUM *v, IppsBigNumState *bn);
// Initialises an embedded state of `words` room at `bn`.
void bn_init_raw(int words, IppsBigNumState *bn);

} // namespace ippcp

#endif
