// Montgomery arithmetic with R = 2^(32 * words of the modulus).
#include <cstring>

#include "pk_internal.h"

struct ipp_mont_st {
    uint32_t magic;
    int32_t room;
    // a big-number state holding the modulus follows
};

using namespace ippcp;

namespace {

// The modulus state sits directly after the header, so a context and its modulus form one block of
// the size ippsMontGetSize reports.
IppsBigNumState *mont_modulus(IppsMontState *m) { return reinterpret_cast<IppsBigNumState *>(m + 1); }
const IppsBigNumState *mont_modulus(const IppsMontState *m)
{
    return reinterpret_cast<const IppsBigNumState *>(m + 1);
}

// A context is usable only once its modulus has at least one significant word, which ippsMontSet
// provides; Form and Mul refuse it before then.
bool mont_valid(const IppsMontState *m)
{
    return m != nullptr && m->magic == kMontMagic && mont_modulus(m)->used > 0;
}

// R mod m, or R^-1 mod m when `inverse`.
bn_ptr mont_r(const BIGNUM *m, int words, bool inverse, BN_CTX *ctx)
{
    // Builds R as the single bit 32*words, then reduces it mod m. The inverse exists only for a
    // modulus coprime to 2, which ippsMontSet enforces by oddness. Any failure, whether allocation
    // or a missing inverse, yields null. Example: m = 7 and words = 1 give R mod m = 2^32 mod 7 =
    // 4, whose inverse is 2.
    bn_ptr r(BN_new());
    if (!r || !BN_set_bit(r.get(), 32 * words) || !BN_nnmod(r.get(), r.get(), m, ctx))
        return nullptr;
    if (inverse && BN_mod_inverse(r.get(), r.get(), m, ctx) == nullptr)
        return nullptr;
    return r;
}

} // namespace

extern "C" {

// The size is the header plus a big-number state with room for length words; length is capped at
// 2^16 words.
IppStatus ippsMontGetSize(int length, int *pSize)
{
    if (pSize == nullptr)
        return ippStsNullPtrErr;
    if (length <= 0 || length > (1 << 16))
        return ippStsLengthErr;
    *pSize = static_cast<int>(sizeof(IppsMontState)) + bn_state_size(length);
    return ippStsNoErr;
}

IppStatus ippsMontInit(int length, IppsMontState *pMont)
{
    if (pMont == nullptr)
        return ippStsNullPtrErr;
    if (length <= 0 || length > (1 << 16))
        return ippStsLengthErr;
    // room records the capacity, so ippsMontSet can reject a modulus longer than the embedded
    // state can hold.
    pMont->magic = kMontMagic;
    pMont->room = length;
    bn_init_raw(length, mont_modulus(pMont));
    return ippStsNoErr;
}

IppStatus ippsMontSet(const Ipp32u *pModulus, int length, IppsMontState *pMont)
{
    if (pModulus == nullptr || pMont == nullptr)
        return ippStsNullPtrErr;
    if (pMont->magic != kMontMagic)
        return ippStsContextMatchErr;
    if (length <= 0 || length > pMont->room)
        return ippStsLengthErr;
    // Only the low bit of the lowest word is tested. An even modulus has no inverse of R, which
    // ippsMontMul needs.
    if ((pModulus[0] & 1) == 0)
        return ippStsBadModulusErr;
    return ippsSet_BN(IppsBigNumPOS, length, pModulus, mont_modulus(pMont));
}

IppStatus ippsMontForm(const IppsBigNumState *pA, const IppsMontState *pMont, IppsBigNumState *pR)
{
    if (pA == nullptr || pMont == nullptr || pR == nullptr)
        return ippStsNullPtrErr;
    if (!bn_valid(pA) || !bn_valid(pR) || !mont_valid(pMont))
        return ippStsContextMatchErr;
    bn_ctx_ptr ctx(BN_CTX_new());
    bn_ptr a = bn_get(pA), m = bn_get(mont_modulus(pMont)), r;
    if (!ctx || !a || !m)
        return ippStsMemAllocErr;
    if (BN_is_negative(a.get()) || BN_cmp(a.get(), m.get()) >= 0)
        return ippStsOutOfRangeErr;
    // R is sized by the modulus's significant words, not by the context's room. Example with m =
    // 7: a = 3 becomes 3 * 4 mod 7 = 5.
    r = mont_r(m.get(), mont_modulus(pMont)->used, false, ctx.get());
    if (!r || !BN_mod_mul(r.get(), r.get(), a.get(), m.get(), ctx.get()))
        return ippStsMemAllocErr;
    return bn_put(r.get(), pR);
}

IppStatus ippsMontMul(const IppsBigNumState *pA, const IppsBigNumState *pB,
                      const IppsMontState *pMont, IppsBigNumState *pR)
{
    if (pA == nullptr || pB == nullptr || pMont == nullptr || pR == nullptr)
        return ippStsNullPtrErr;
    if (!bn_valid(pA) || !bn_valid(pB) || !bn_valid(pR) || !mont_valid(pMont))
        return ippStsContextMatchErr;
    bn_ctx_ptr ctx(BN_CTX_new());
    bn_ptr a = bn_get(pA), b = bn_get(pB), m = bn_get(mont_modulus(pMont)), rinv;
    if (!ctx || !a || !b || !m)
        return ippStsMemAllocErr;
    // Both operands must already be reduced; negative or too-large inputs are refused rather than
    // reduced.
    if (BN_is_negative(a.get()) || BN_is_negative(b.get()) || BN_cmp(a.get(), m.get()) >= 0 ||
        BN_cmp(b.get(), m.get()) >= 0)
        return ippStsOutOfRangeErr;
    // The result is a*b*R^-1 mod m, so the product of two Montgomery forms is again a Montgomery
    // form. Example with m = 7, R mod m = 4 and R^-1 = 2: the forms 5 (of 3) and 1 (of 2) give
    // 5*1*2 mod 7 = 3, which is the form of 6.
    rinv = mont_r(m.get(), mont_modulus(pMont)->used, true, ctx.get());
    if (!rinv || !BN_mod_mul(a.get(), a.get(), b.get(), m.get(), ctx.get()) ||
        !BN_mod_mul(a.get(), a.get(), rinv.get(), m.get(), ctx.get()))
        return ippStsMemAllocErr;
    return bn_put(a.get(), pR);
}

} // extern "C"
