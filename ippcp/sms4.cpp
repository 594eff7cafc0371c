// SMS4 block cipher (GB/T 32907) with CBC. The rounds use four 1 KiB tables
// that fold the S-box and the linear transform L into one lookup per byte.
#include <cstring>

#include "ippcp/ippcp_sms4.h"
#include "ippcp/owncp.h"

using ippcp::load_be32;
using ippcp::rotl32;
using ippcp::store_be32;

struct _cpSMS4 {
    Ipp32u id;
    Ipp32u enc_rk[32];
    Ipp32u dec_rk[32];
};

namespace {

constexpr Ipp8u kSbox[256] = {
    0xd6, 0x90, 0xe9, 0xfe, 0xcc, 0xe1, 0x3d, 0xb7, 0x16, 0xb6, 0x14, 0xc2, 0x28, 0xfb, 0x2c, 0x05,
    0x2b, 0x67, 0x9a, 0x76, 0x2a, 0xbe, 0x04, 0xc3, 0xaa, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
    0x9c, 0x42, 0x50, 0xf4, 0x91, 0xef, 0x98, 0x7a, 0x33, 0x54, 0x0b, 0x43, 0xed, 0xcf, 0xac, 0x62,
    0xe4, 0xb3, 0x1c, 0xa9, 0xc9, 0x08, 0xe8, 0x95, 0x80, 0xdf, 0x94, 0xfa, 0x75, 0x8f, 0x3f, 0xa6,
    0x47, 0x07, 0xa7, 0xfc, 0xf3, 0x73, 0x17, 0xba, 0x83, 0x59, 0x3c, 0x19, 0xe6, 0x85, 0x4f, 0xa8,
    0x68, 0x6b, 0x81, 0xb2, 0x71, 0x64, 0xda, 0x8b, 0xf8, 0xeb, 0x0f, 0x4b, 0x70, 0x56, 0x9d, 0x35,
    0x1e, 0x24, 0x0e, 0x5e, 0x63, 0x58, 0xd1, 0xa2, 0x25, 0x22, 0x7c, 0x3b, 0x01, 0x21, 0x78, 0x87,
    0xd4, 0x00, 0x46, 0x57, 0x9f, 0xd3, 0x27, 0x52, 0x4c, 0x36, 0x02, 0xe7, 0xa0, 0xc4, 0xc8, 0x9e,
    0xea, 0xbf, 0x8a, 0xd2, 0x40, 0xc7, 0x38, 0xb5, 0xa3, 0xf7, 0xf2, 0xce, 0xf9, 0x61, 0x15, 0xa1,
    0xe0, 0xae, 0x5d, 0xa4, 0x9b, 0x34, 0x1a, 0x55, 0xad, 0x93, 0x32, 0x30, 0xf5, 0x8c, 0xb1, 0xe3,
    0x1d, 0xf6, 0xe2, 0x2e, 0x82, 0x66, 0xca, 0x60, 0xc0, 0x29, 0x23, 0xab, 0x0d, 0x53, 0x4e, 0x6f,
    0xd5, 0xdb, 0x37, 0x45, 0xde, 0xfd, 0x8e, 0x2f, 0x03, 0xff, 0x6a, 0x72, 0x6d, 0x6c, 0x5b, 0x51,
    0x8d, 0x1b, 0xaf, 0x92, 0xbb, 0xdd, 0xbc, 0x7f, 0x11, 0xd9, 0x5c, 0x41, 0x1f, 0x10, 0x5a, 0xd8,
    0x0a, 0xc1, 0x31, 0x88, 0xa5, 0xcd, 0x7b, 0xbd, 0x2d, 0x74, 0xd0, 0x12, 0xb8, 0xe5, 0xb4, 0xb0,
    0x89, 0x69, 0x97, 0x4a, 0x0c, 0x96, 0x77, 0x7e, 0x65, 0xb9, 0xf1, 0x09, 0xc5, 0x6e, 0xc6, 0x84,
    0x18, 0xf0, 0x7d, 0xec, 0x3a, 0xdc, 0x4d, 0x20, 0x79, 0xee, 0x5f, 0x3e, 0xd7, 0xcb, 0x39, 0x48};

constexpr Ipp32u kFK[4] = {0xa3b1bac6, 0x56aa3350, 0x677d9197, 0xb27022dc};

constexpr Ipp32u linear(Ipp32u b)
{
    return b ^ rotl32(b, 2) ^ rotl32(b, 10) ^ rotl32(b, 18) ^ rotl32(b, 24);
}

constexpr Ipp32u linear_key(Ipp32u b)
{
    return b ^ rotl32(b, 13) ^ rotl32(b, 23);
}

struct tables {
    Ipp32u t[4][256]; // t[k][x] = L(S(x) placed in byte k, counted from the top)
};

constexpr tables make_tables()
{
    tables tb{};
    for (unsigned x = 0; x < 256; ++x) {
        Ipp32u s = kSbox[x];
        for (unsigned k = 0; k < 4; ++k)
            tb.t[k][x] = linear(s << (24 - 8 * k));
    }
    return tb;
}
constexpr tables kT = make_tables();

inline Ipp32u round_t(Ipp32u x)
{
    return kT.t[0][x >> 24] ^ kT.t[1][(x >> 16) & 0xff] ^ kT.t[2][(x >> 8) & 0xff] ^ kT.t[3][x & 0xff];
}

inline Ipp32u tau(Ipp32u x)
{
    return (Ipp32u{kSbox[x >> 24]} << 24) | (Ipp32u{kSbox[(x >> 16) & 0xff]} << 16) |
           (Ipp32u{kSbox[(x >> 8) & 0xff]} << 8) | Ipp32u{kSbox[x & 0xff]};
}

void expand_key(const Ipp8u *key, Ipp32u rk[32])
{
    Ipp32u k[4];
    for (int i = 0; i < 4; ++i)
        k[i] = load_be32(key + 4 * i) ^ kFK[i];
    for (unsigned i = 0; i < 32; ++i) {
        Ipp32u ck = 0;
        for (unsigned j = 0; j < 4; ++j)
            ck = (ck << 8) | ((4 * i + j) * 7 & 0xff);
        Ipp32u next = k[0] ^ linear_key(tau(k[1] ^ k[2] ^ k[3] ^ ck));
        rk[i] = next;
        k[0] = k[1];
        k[1] = k[2];
        k[2] = k[3];
        k[3] = next;
    }
}

// One block on words; x holds X0..X3 on entry and the output words on return.
inline void crypt_words(Ipp32u x[4], const Ipp32u rk[32])
{
    Ipp32u x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
#pragma GCC unroll 8
    for (int i = 0; i < 32; i += 4) {
        x0 ^= round_t(x1 ^ x2 ^ x3 ^ rk[i]);
        x1 ^= round_t(x2 ^ x3 ^ x0 ^ rk[i + 1]);
        x2 ^= round_t(x3 ^ x0 ^ x1 ^ rk[i + 2]);
        x3 ^= round_t(x0 ^ x1 ^ x2 ^ rk[i + 3]);
    }
    x[0] = x3;
    x[1] = x2;
    x[2] = x1;
    x[3] = x0;
}

const _cpSMS4 *spec_of(const IppsSMS4Spec *block)
{
    return ippcp::aligned_in<const _cpSMS4>(block);
}

IppStatus check_cbc_args(const Ipp8u *pSrc, const Ipp8u *pDst, int len, const IppsSMS4Spec *pCtx,
                         const Ipp8u *pIV)
{
    if (pSrc == nullptr || pDst == nullptr || pCtx == nullptr || pIV == nullptr)
        return ippStsNullPtrErr;
    if (spec_of(pCtx)->id != ippcp::kIdSMS4)
        return ippStsContextMatchErr;
    if (len <= 0 || len % IPP_SMS4_BLOCK_BYTES != 0)
        return ippStsLengthErr;
    return ippStsNoErr;
}

} // namespace

extern "C" {

IppStatus ippsSMS4GetSize(int *pSize)
{
    if (pSize == nullptr)
        return ippStsNullPtrErr;
    *pSize = static_cast<int>(sizeof(_cpSMS4) + ippcp::kAlignSlack);
    return ippStsNoErr;
}

IppStatus ippsSMS4Init(const Ipp8u *pKey, int keyLen, IppsSMS4Spec *pCtx, int ctxSize)
{
    if (pKey == nullptr || pCtx == nullptr)
        return ippStsNullPtrErr;
    if (ctxSize < static_cast<int>(sizeof(_cpSMS4) + ippcp::kAlignSlack))
        return ippStsSizeErr;
    if (keyLen != 16)
        return ippStsNotSupportedModeErr;
    _cpSMS4 *s = ippcp::aligned_in<_cpSMS4>(pCtx);
    expand_key(pKey, s->enc_rk);
    for (int i = 0; i < 32; ++i)
        s->dec_rk[i] = s->enc_rk[31 - i];
    s->id = ippcp::kIdSMS4;
    return ippStsNoErr;
}

IppStatus ippsSMS4EncryptCBC(const Ipp8u *pSrc, Ipp8u *pDst, int len, const IppsSMS4Spec *pCtx,
                             const Ipp8u *pIV)
{
    IppStatus sts = check_cbc_args(pSrc, pDst, len, pCtx, pIV);
    if (sts != ippStsNoErr)
        return sts;
    const Ipp32u *rk = spec_of(pCtx)->enc_rk;
    Ipp32u c[4];
    for (int i = 0; i < 4; ++i)
        c[i] = load_be32(pIV + 4 * i);
    for (int off = 0; off < len; off += 16) {
        for (int i = 0; i < 4; ++i)
            c[i] ^= load_be32(pSrc + off + 4 * i);
        crypt_words(c, rk);
        for (int i = 0; i < 4; ++i)
            store_be32(pDst + off + 4 * i, c[i]);
    }
    return ippStsNoErr;
}

IppStatus ippsSMS4DecryptCBC(const Ipp8u *pSrc, Ipp8u *pDst, int len, const IppsSMS4Spec *pCtx,
                             const Ipp8u *pIV)
{
    IppStatus sts = check_cbc_args(pSrc, pDst, len, pCtx, pIV);
    if (sts != ippStsNoErr)
        return sts;
    const Ipp32u *rk = spec_of(pCtx)->dec_rk;
    Ipp32u prev[4];
    for (int i = 0; i < 4; ++i)
        prev[i] = load_be32(pIV + 4 * i);
    // Every input block is read before its output is stored: in place works.
    for (int off = 0; off < len; off += 16) {
        Ipp32u c[4], x[4];
        for (int i = 0; i < 4; ++i)
            x[i] = c[i] = load_be32(pSrc + off + 4 * i);
        crypt_words(x, rk);
        for (int i = 0; i < 4; ++i) {
            store_be32(pDst + off + 4 * i, x[i] ^ prev[i]);
            prev[i] = c[i];
        }
    }
    return ippStsNoErr;
}

} // extern "C"
