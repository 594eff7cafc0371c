// SM3 hash (GB/T 32905).
#include <cstring>

#include "ippcp/ippcp_sm3.h"
#include "ippcp/owncp.h"

using ippcp::load_be32;
using ippcp::rotl32;
using ippcp::store_be32;

// v holds the chaining value and block keeps up to 63 unprocessed bytes. total feeds the length
// field written by Final. Update and Final reject the state unless id equals kIdSM3, so Init must
// run first.
struct _cpSM3 {
    Ipp32u id;
    Ipp32u buffered; // bytes waiting in block
    Ipp64u total;    // bytes hashed so far
    Ipp32u v[8];
    Ipp8u block[64];
};

namespace {

constexpr Ipp32u kIV[8] = {0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
                           0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e};

constexpr Ipp32u p0(Ipp32u x)
{
    return x ^ rotl32(x, 9) ^ rotl32(x, 17);
}

constexpr Ipp32u p1(Ipp32u x)
{
    return x ^ rotl32(x, 15) ^ rotl32(x, 23);
}

struct round_constants {
    Ipp32u t[64];
};

// T_j rotated left by j, as every round uses it.
constexpr round_constants make_round_constants()
{
    round_constants rc{};
    // Rounds 0 to 15 use the first constant and rounds 16 to 63 the second. The rotation by j mod
    // 32 is done once at compile time, so round j only adds kT.t[j]. For example, round 40 rotates
    // by 8.
    for (unsigned j = 0; j < 64; ++j)
        rc.t[j] = rotl32(j < 16 ? 0x79cc4519u : 0x7a879d8au, j % 32);
    return rc;
}
constexpr round_constants kT = make_round_constants();

#define SM3_FF0(x, y, z) ((x) ^ (y) ^ (z))
#define SM3_FF1(x, y, z) (((x) & (y)) | ((x) & (z)) | ((y) & (z)))
#define SM3_GG0(x, y, z) ((x) ^ (y) ^ (z))
// Equals (x & y) | (~x & z). Where a bit of x is set, the bit of y is taken; elsewhere, the bit of
// z.
#define SM3_GG1(x, y, z) ((((y) ^ (z)) & (x)) ^ (z))

// One round that leaves the register shift to the caller's renaming: only B,
// D, F and H are written; four rounds bring every name back to its place.
#define SM3_ROUND(A, B, C, D, E, F, G, H, j, FF, GG)          \
    do {                                                     \
        const Ipp32u a12 = rotl32(A, 12);                    \
        const Ipp32u ss1 = rotl32(a12 + E + kT.t[j], 7);     \
        const Ipp32u tt1 = FF(A, B, C) + D + (ss1 ^ a12) + (w[j] ^ w[(j) + 4]); \
        const Ipp32u tt2 = GG(E, F, G) + H + ss1 + w[j];     \
        B = rotl32(B, 9);                                    \
        D = tt1;                                             \
        F = rotl32(F, 19);                                   \
        H = p0(tt2);                                         \
    } while (0)

// The eight names shift one place right per round, so the register written as D in one round is
// read as A in the next. After four rounds every name is back in place, and j still selects
// kT.t[j] and w[j] for each round.
#define SM3_ROUNDS_4(j, FF, GG)                               \
    SM3_ROUND(a, b, c, d, e, f, g, h, j, FF, GG);             \
    SM3_ROUND(d, a, b, c, h, e, f, g, (j) + 1, FF, GG);       \
    SM3_ROUND(c, d, a, b, g, h, e, f, (j) + 2, FF, GG);       \
    SM3_ROUND(b, c, d, a, f, g, h, e, (j) + 3, FF, GG)

void compress(Ipp32u v[8], const Ipp8u *p, size_t blocks)
{
    for (; blocks > 0; --blocks, p += 64) {
        // Holds W_0 to W_67. The rounds read w[j] ^ w[j + 4] for j up to 63, which reaches w[67].
        Ipp32u w[68];
        for (int j = 0; j < 16; ++j)
            w[j] = load_be32(p + 4 * j);
#pragma GCC unroll 52
        for (int j = 16; j < 68; ++j)
            w[j] = p1(w[j - 16] ^ w[j - 9] ^ rotl32(w[j - 3], 15)) ^ rotl32(w[j - 13], 7) ^ w[j - 6];

        Ipp32u a = v[0], b = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
#pragma GCC unroll 4
        for (int j = 0; j < 16; j += 4) {
            SM3_ROUNDS_4(j, SM3_FF0, SM3_GG0);
        }
#pragma GCC unroll 12
        for (int j = 16; j < 64; j += 4) {
            SM3_ROUNDS_4(j, SM3_FF1, SM3_GG1);
        }
        // The feed-forward XORs the working registers into v rather than adding them.
        v[0] ^= a; v[1] ^= b; v[2] ^= c; v[3] ^= d;
        v[4] ^= e; v[5] ^= f; v[6] ^= g; v[7] ^= h;
    }
}

_cpSM3 *state_of(IppsSM3State *block)
{
    return ippcp::aligned_in<_cpSM3>(block);
}

void start(_cpSM3 *s)
{
    // Zeroing the whole struct also resets buffered and total, so a restarted state has no
    // leftover bytes.
    std::memset(s, 0, sizeof(*s));
    s->id = ippcp::kIdSM3;
    std::memcpy(s->v, kIV, sizeof(kIV));
}

} // namespace

extern "C" {

IppStatus ippsSM3GetSize(int *pSize)
{
    if (pSize == nullptr)
        return ippStsNullPtrErr;
    *pSize = static_cast<int>(sizeof(_cpSM3) + ippcp::kAlignSlack);
    return ippStsNoErr;
}

IppStatus ippsSM3Init(IppsSM3State *pState)
{
    if (pState == nullptr)
        return ippStsNullPtrErr;
    start(state_of(pState));
    return ippStsNoErr;
}

IppStatus ippsSM3Update(const Ipp8u *pSrc, int len, IppsSM3State *pState)
{
    if (pState == nullptr)
        return ippStsNullPtrErr;
    _cpSM3 *s = state_of(pState);
    if (s->id != ippcp::kIdSM3)
        return ippStsContextMatchErr;
    if (len < 0)
        return ippStsLengthErr;
    if (len == 0)
        return ippStsNoErr;
    if (pSrc == nullptr)
        return ippStsNullPtrErr;

    size_t n = static_cast<size_t>(len);
    // total takes the whole length at once because every byte is consumed in this call, either
    // compressed or buffered.
    s->total += n;
    // For example, with buffered 60 and len 10: take is 4, the block fills and is compressed, then
    // n is 6, no whole block remains, and 6 bytes are buffered.
    if (s->buffered > 0) {
        size_t take = 64 - s->buffered;
        if (take > n)
            take = n;
        std::memcpy(s->block + s->buffered, pSrc, take);
        s->buffered += static_cast<Ipp32u>(take);
        pSrc += take;
        n -= take;
        if (s->buffered < 64)
            return ippStsNoErr;
        compress(s->v, s->block, 1);
        s->buffered = 0;
    }
    compress(s->v, pSrc, n / 64);
    // n & ~63 is the byte count of the whole blocks just compressed. The remainder, under 64
    // bytes, waits for the next Update or for Final.
    pSrc += n & ~size_t{63};
    n &= 63;
    std::memcpy(s->block, pSrc, n);
    s->buffered = static_cast<Ipp32u>(n);
    return ippStsNoErr;
}

IppStatus ippsSM3Final(Ipp8u *pMD, IppsSM3State *pState)
{
    if (pState == nullptr || pMD == nullptr)
        return ippStsNullPtrErr;
    _cpSM3 *s = state_of(pState);
    if (s->id != ippcp::kIdSM3)
        return ippStsContextMatchErr;

    Ipp64u bits = s->total * 8;
    // buffered is always below 64 here because Update compresses a block as soon as it fills, so
    // the 0x80 byte fits.
    s->block[s->buffered++] = 0x80;
    // The length takes the last 8 bytes. With buffered 55, the 0x80 brings it to 56 and the length
    // fits; with 56 it becomes 57, so a zero-padded block is compressed first and the length goes
    // in a fresh block.
    if (s->buffered > 56) {
        std::memset(s->block + s->buffered, 0, 64 - s->buffered);
        compress(s->v, s->block, 1);
        s->buffered = 0;
    }
    std::memset(s->block + s->buffered, 0, 56 - s->buffered);
    store_be32(s->block + 56, static_cast<Ipp32u>(bits >> 32));
    store_be32(s->block + 60, static_cast<Ipp32u>(bits));
    compress(s->v, s->block, 1);
    for (int i = 0; i < 8; ++i)
        store_be32(pMD + 4 * i, s->v[i]);
    // Restarting after output lets the same state hash a new message without calling Init again.
    start(s);
    return ippStsNoErr;
}

} // extern "C"
