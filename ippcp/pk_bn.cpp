// Big numbers as word arrays in caller memory; arithmetic via BIGNUM.
#include <cstring>
#include <vector>

#include <openssl/crypto.h>

#include "pk_internal.h"

namespace ippcp {

// Sets up a block of `words` 32-bit words as the value zero: positive sign, no words in use and
// the whole capacity cleared. The room set here is what every later call checks against.
void bn_init_raw(int words, IppsBigNumState *bn)
{
    bn->magic = kBigNumMagic;
    bn->sign = IppsBigNumPOS;
    bn->room = words;
    bn->used = 0;
    std::memset(bn_words(bn), 0, static_cast<size_t>(words) * 4);
}

// Converts to a BIGNUM by writing the used words, least significant first, as little-endian bytes;
// used 1 with w[0] 0x01020304 gives bytes 04 03 02 01. The sign is applied afterwards, and a null
// pointer comes back when libcrypto cannot allocate.
bn_ptr bn_get(const IppsBigNumState *bn)
{
    // The spare byte keeps the buffer non-empty when used is 0; zero bytes are then read and the
    // result is zero.
    std::vector<unsigned char> le(static_cast<size_t>(bn->used) * 4 + 1);
    const Ipp32u *w = bn_words(bn);
    for (int i = 0; i < bn->used; i++) {
        for (int j = 0; j < 4; j++)
            le[static_cast<size_t>(i) * 4 + j] = static_cast<unsigned char>(w[i] >> (8 * j));
    }
    bn_ptr v(BN_lebin2bn(le.data(), bn->used * 4, nullptr));
    // The byte copy of the value is wiped before the vector frees it.
    OPENSSL_cleanse(le.data(), le.size());
    if (v && bn->sign == IppsBigNumNEG)
        BN_set_negative(v.get(), 1);
    return v;
}

// Stores a BIGNUM back into the word array and fails with ippStsOutOfRangeErr, before writing
// anything, when it needs more words than room. 0x0102030405 takes 5 bytes, so 2 words, padded to
// 05 04 03 02 01 00 00 00; w[0] becomes 0x02030405 and w[1] becomes 0x00000001. Zero gives used 0
// and a positive sign.
IppStatus bn_put(const BIGNUM *v, IppsBigNumState *bn)
{
    int bytes = BN_num_bytes(v);
    int words = (bytes + 3) / 4;
    if (words > bn->room)
        return ippStsOutOfRangeErr;
    std::vector<unsigned char> le(static_cast<size_t>(words) * 4 + 1);
    if (BN_bn2lebinpad(v, le.data(), words * 4) < 0)
        return ippStsInternalErr;
    Ipp32u *w = bn_words(bn);
    // Clearing the whole capacity leaves no words of an earlier value above used.
    std::memset(w, 0, static_cast<size_t>(bn->room) * 4);
    for (int i = 0; i < words; i++) {
        const unsigned char *p = &le[static_cast<size_t>(i) * 4];
        w[i] = Ipp32u{p[0]} | Ipp32u{p[1]} << 8 | Ipp32u{p[2]} << 16 | Ipp32u{p[3]} << 24;
    }
    OPENSSL_cleanse(le.data(), le.size());
    bn->used = words;
    bn->sign = BN_is_negative(v) ? IppsBigNumNEG : IppsBigNumPOS;
    return ippStsNoErr;
}

namespace {

// Drops leading zero words so that `used` stays minimal.
void bn_trim(IppsBigNumState *bn)
{
    const Ipp32u *w = bn_words(bn);
    while (bn->used > 0 && w[bn->used - 1] == 0)
        bn->used--;
    // Zero is kept positive, so no negative zero is stored.
    if (bn->used == 0)
        bn->sign = IppsBigNumPOS;
}

// Shared path of the two-operand calls: it checks the pointers and then the marks, converts both
// inputs to BIGNUMs and runs op into a fresh result. That result is stored in r through bn_put.
// Both inputs are read first, so r may be the same state as a or b.
template <typename Op>
IppStatus bn_binary(const IppsBigNumState *a, const IppsBigNumState *b, IppsBigNumState *r, Op op)
{
    if (a == nullptr || b == nullptr || r == nullptr)
        return ippStsNullPtrErr;
    if (!bn_valid(a) || !bn_valid(b) || !bn_valid(r))
        return ippStsContextMatchErr;
    bn_ctx_ptr ctx(BN_CTX_new());
    bn_ptr x = bn_get(a), y = bn_get(b), z(BN_new());
    if (!ctx || !x || !y || !z)
        return ippStsMemAllocErr;
    IppStatus st = op(z.get(), x.get(), y.get(), ctx.get());
    if (st != ippStsNoErr)
        return st;
    return bn_put(z.get(), r);
}

} // namespace
} // namespace ippcp

using namespace ippcp;

extern "C" {

// length counts 32-bit words and must be 1 to 65536; bn_state_size turns it into bytes.
IppStatus ippsBigNumGetSize(int length, int *pSize)
{
    if (pSize == nullptr)
        return ippStsNullPtrErr;
    if (length <= 0 || length > (1 << 16))
        return ippStsLengthErr;
    *pSize = bn_state_size(length);
    return ippStsNoErr;
}

IppStatus ippsBigNumInit(int length, IppsBigNumState *pBN)
{
    if (pBN == nullptr)
        return ippStsNullPtrErr;
    if (length <= 0 || length > (1 << 16))
        return ippStsLengthErr;
    bn_init_raw(length, pBN);
    return ippStsNoErr;
}

// Copies length little-endian words into a cleared array. Any sign other than IppsBigNumNEG is
// taken as positive, and the trim drops high zero words, so all-zero input ends as positive zero
// with used 0.
IppStatus ippsSet_BN(IppsBigNumSGN sgn, int length, const Ipp32u *pData, IppsBigNumState *pBN)
{
    if (pData == nullptr || pBN == nullptr)
        return ippStsNullPtrErr;
    if (!bn_valid(pBN))
        return ippStsContextMatchErr;
    if (length <= 0 || length > pBN->room)
        return ippStsLengthErr;
    Ipp32u *w = bn_words(pBN);
    std::memset(w, 0, static_cast<size_t>(pBN->room) * 4);
    std::memcpy(w, pData, static_cast<size_t>(length) * 4);
    pBN->used = length;
    pBN->sign = sgn == IppsBigNumNEG ? IppsBigNumNEG : IppsBigNumPOS;
    bn_trim(pBN);
    return ippStsNoErr;
}

// Copies out the used words, but at least one, so zero comes out as a single zero word; pData must
// hold that many words.
IppStatus ippsGet_BN(IppsBigNumSGN *pSgn, int *pLength, Ipp32u *pData, const IppsBigNumState *pBN)
{
    if (pSgn == nullptr || pLength == nullptr || pData == nullptr || pBN == nullptr)
        return ippStsNullPtrErr;
    if (!bn_valid(pBN))
        return ippStsContextMatchErr;
    int n = pBN->used > 0 ? pBN->used : 1;
    std::memcpy(pData, bn_words(pBN), static_cast<size_t>(n) * 4);
    *pLength = n;
    *pSgn = static_cast<IppsBigNumSGN>(pBN->sign);
    return ippStsNoErr;
}

// Reads a big-endian byte string. For 00 01 02 03 04 the leading zero is skipped and strLen
// becomes 4; the loop puts 04 at bit 0 and 01 at bit 24, so w[0] is 0x01020304 and used is 1. An
// empty string gives zero.
IppStatus ippsSetOctString_BN(const Ipp8u *pStr, int strLen, IppsBigNumState *pBN)
{
    if ((pStr == nullptr && strLen > 0) || pBN == nullptr)
        return ippStsNullPtrErr;
    if (!bn_valid(pBN))
        return ippStsContextMatchErr;
    if (strLen < 0)
        return ippStsLengthErr;
    while (strLen > 0 && *pStr == 0) { // leading zeros take no room
        pStr++;
        strLen--;
    }
    // Room is checked only after leading zeros are dropped, so a long zero-padded string still
    // fits a small state.
    if ((strLen + 3) / 4 > pBN->room)
        return ippStsSizeErr;
    Ipp32u *w = bn_words(pBN);
    std::memset(w, 0, static_cast<size_t>(pBN->room) * 4);
    for (int i = 0; i < strLen; i++) {
        int bit = 8 * i;
        w[bit / 32] |= Ipp32u{pStr[strLen - 1 - i]} << (bit % 32);
    }
    pBN->used = (strLen + 3) / 4;
    pBN->sign = IppsBigNumPOS;
    bn_trim(pBN);
    return ippStsNoErr;
}

// Writes the value big-endian into exactly strLen bytes, padding with leading zeros, and refuses a
// negative value. With w[0] 0x01020304 (25 bits, so 4 bytes) a strLen of 6 gives 00 00 01 02 03
// 04, while a strLen of 3 gives ippStsLengthErr.
IppStatus ippsGetOctString_BN(Ipp8u *pStr, int strLen, const IppsBigNumState *pBN)
{
    if (pStr == nullptr || pBN == nullptr)
        return ippStsNullPtrErr;
    if (!bn_valid(pBN))
        return ippStsContextMatchErr;
    if (pBN->sign == IppsBigNumNEG)
        return ippStsOutOfRangeErr;
    int bits = 0;
    // Its status can be ignored because both pointers and the mark were checked just above.
    ippsGetBitSize_BN(pBN, &bits);
    if (strLen < 0 || (bits + 7) / 8 > strLen)
        return ippStsLengthErr;
    const Ipp32u *w = bn_words(pBN);
    for (int i = 0; i < strLen; i++) {
        int bit = 8 * i;
        Ipp8u b = 0;
        if (bit / 32 < pBN->used)
            b = static_cast<Ipp8u>(w[bit / 32] >> (bit % 32));
        pStr[strLen - 1 - i] = b;
    }
    return ippStsNoErr;
}

IppStatus ippsGetSize_BN(const IppsBigNumState *pBN, int *pSize)
{
    if (pBN == nullptr || pSize == nullptr)
        return ippStsNullPtrErr;
    if (!bn_valid(pBN))
        return ippStsContextMatchErr;
    *pSize = pBN->room;
    return ippStsNoErr;
}

// Skips high zero words, then counts the shifts that empty the top word. 0x01020304 takes 25
// shifts, so one word gives 0*32 + 25 = 25 bits; zero gives 0.
IppStatus ippsGetBitSize_BN(const IppsBigNumState *pBN, int *pBits)
{
    if (pBN == nullptr || pBits == nullptr)
        return ippStsNullPtrErr;
    if (!bn_valid(pBN))
        return ippStsContextMatchErr;
    int used = pBN->used;
    const Ipp32u *w = bn_words(pBN);
    while (used > 0 && w[used - 1] == 0)
        used--;
    int bits = 0;
    if (used > 0) {
        Ipp32u top = w[used - 1];
        bits = (used - 1) * 32;
        while (top != 0) {
            bits++;
            top >>= 1;
        }
    }
    *pBits = bits;
    return ippStsNoErr;
}

IppStatus ippsAdd_BN(const IppsBigNumState *pA, const IppsBigNumState *pB, IppsBigNumState *pR)
{
    return bn_binary(pA, pB, pR, [](BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *) {
        return BN_add(r, a, b) ? ippStsNoErr : ippStsMemAllocErr;
    });
}

// A product of an a-word and a b-word value can need a+b words; pR needs that room, or bn_put
// returns ippStsOutOfRangeErr.
IppStatus ippsMul_BN(const IppsBigNumState *pA, const IppsBigNumState *pB, IppsBigNumState *pR)
{
    return bn_binary(pA, pB, pR, [](BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx) {
        return BN_mul(r, a, b, ctx) ? ippStsNoErr : ippStsMemAllocErr;
    });
}

// The modulus must be positive. BN_nnmod returns a result in [0, m), so a negative a still gives a
// non-negative remainder, e.g. -7 mod 5 is 3.
IppStatus ippsMod_BN(const IppsBigNumState *pA, const IppsBigNumState *pM, IppsBigNumState *pR)
{
    return bn_binary(pA, pM, pR, [](BIGNUM *r, const BIGNUM *a, const BIGNUM *m, BN_CTX *ctx) {
        if (BN_is_zero(m) || BN_is_negative(m))
            return ippStsBadModulusErr;
        return BN_nnmod(r, a, m, ctx) ? ippStsNoErr : ippStsMemAllocErr;
    });
}

} // extern "C"
