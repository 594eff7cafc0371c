// SMS4 block cipher (GB/T 32907) with CBC. The rounds use four 1 KiB tables
// that fold the S-box and the linear transform L into one lookup per byte.
#include <cstring>

#include "ippcp/ippcp_sms4.h"
#include "ippcp/owncp.h"
#include "common/sm4_constants.h"

using ippcp::load_be32;
using ippcp::rotl32;
using ippcp::store_be32;

// enc_rk holds the 32 round keys in order and dec_rk the same keys reversed, because decryption
// runs the same rounds with the key order flipped.
struct _cpSMS4 {
    Ipp32u id;
    Ipp32u enc_rk[32];
    Ipp32u dec_rk[32];
};

namespace {

using sm4::kSbox;
using sm4::tau;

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

// L is linear over XOR, so L of the four substituted bytes equals the XOR of L applied to each
// substituted byte in its own position. One lookup per byte therefore gives the full round
// transform.
inline Ipp32u round_t(Ipp32u x)
{
    return kT.t[0][x >> 24] ^ kT.t[1][(x >> 16) & 0xff] ^ kT.t[2][(x >> 8) & 0xff] ^ kT.t[3][x & 0xff];
}

void expand_key(const Ipp8u *key, Ipp32u rk[32])
{
    Ipp32u k[4];
    // The key words are XORed with kFk first. Each round key is then K[i+4] = K[i] ^ L'(tau(K[i+1]
    // ^ K[i+2] ^ K[i+3] ^ CK[i])), kept in a four-word sliding window.
    for (int i = 0; i < 4; ++i)
        k[i] = load_be32(key + 4 * i) ^ sm4::kFk[i];
    for (unsigned i = 0; i < 32; ++i) {
        Ipp32u ck = 0;
        // CK byte j of round i is (4i + j) * 7 mod 256. For i = 0 the bytes are 0, 7, 14 and 21,
        // giving 0x00070e15; the & 0xff wraps later bytes.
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
    // Each line is one round. Instead of shifting the words, the word replaced cycles through x0
    // to x3. Because 32 is a multiple of four, x3 ends up holding the last round's output.
    for (int i = 0; i < 32; i += 4) {
        x0 ^= round_t(x1 ^ x2 ^ x3 ^ rk[i]);
        x1 ^= round_t(x2 ^ x3 ^ x0 ^ rk[i + 1]);
        x2 ^= round_t(x3 ^ x0 ^ x1 ^ rk[i + 2]);
        x3 ^= round_t(x0 ^ x1 ^ x2 ^ rk[i + 3]);
    }
    // The output is the last four round words in reverse order, X35 first.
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
    // len 0 is rejected, and so is 33 because it is not a multiple of 16.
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
    // The minimum matches what ippsSMS4GetSize reports, so a buffer sized from it always passes.
    if (ctxSize < static_cast<int>(sizeof(_cpSMS4) + ippcp::kAlignSlack))
        return ippStsSizeErr;
    if (keyLen != 16)
        return ippStsNotSupportedModeErr;
    _cpSMS4 *s = ippcp::aligned_in<_cpSMS4>(pCtx);
    expand_key(pKey, s->enc_rk);
    for (int i = 0; i < 32; ++i)
        s->dec_rk[i] = s->enc_rk[31 - i];
    // id is written last, so a spec is marked valid only after both key schedules are filled.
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
    // c carries the previous ciphertext block, starting as the IV. Each plaintext block is XORed
    // into it, then encrypted in place to give the next ciphertext.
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
