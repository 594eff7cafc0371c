// Deterministic generator: a hash chain keyed by the seed, so that its output
// follows from the seed and the number of draws alone. The seed's quality is
// the caller's business.
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include "pk_internal.h"

// counter numbers the output blocks drawn since the last seed, and key is the current hash-chain
// key. seeded blocks generation until ippsPRNGSetSeed has run.
struct ipp_prng_st {
    uint32_t magic;
    int32_t seed_bits;
    int32_t seeded;
    uint32_t counter;
    Ipp8u key[SHA256_DIGEST_LENGTH];
};

using namespace ippcp;

namespace {

// Hashes key || tag || counter, with the counter written big-endian in four bytes. Tag 0 yields
// output blocks and tag 1 yields the next key, so the two inputs differ even for the same key and
// counter.
void prng_hash(const Ipp8u *key, Ipp8u tag, uint32_t counter, Ipp8u out[SHA256_DIGEST_LENGTH])
{
    Ipp8u in[SHA256_DIGEST_LENGTH + 5];
    std::memcpy(in, key, SHA256_DIGEST_LENGTH);
    in[SHA256_DIGEST_LENGTH] = tag;
    for (int i = 0; i < 4; i++)
        in[SHA256_DIGEST_LENGTH + 1 + i] = static_cast<Ipp8u>(counter >> (24 - 8 * i));
    SHA256(in, sizeof(in), out);
    OPENSSL_cleanse(in, sizeof(in));
}

} // namespace

extern "C" {

IppStatus ippsPRNGGetSize(int *pSize)
{
    if (pSize == nullptr)
        return ippStsNullPtrErr;
    *pSize = static_cast<int>(sizeof(IppsPRNGState));
    return ippStsNoErr;
}

IppStatus ippsPRNGInit(int seedBits, IppsPRNGState *pRnd)
{
    if (pRnd == nullptr)
        return ippStsNullPtrErr;
    if (seedBits <= 0 || seedBits > 512)
        return ippStsLengthErr;
    std::memset(pRnd, 0, sizeof(*pRnd));
    pRnd->magic = kPrngMagic;
    pRnd->seed_bits = seedBits;
    return ippStsNoErr;
}

IppStatus ippsPRNGSetSeed(const IppsBigNumState *pSeed, IppsPRNGState *pRnd)
{
    if (pSeed == nullptr || pRnd == nullptr)
        return ippStsNullPtrErr;
    if (!bn_valid(pSeed) || pRnd->magic != kPrngMagic)
        return ippStsContextMatchErr;
    // The seed is taken modulo 2^seed_bits, as a fixed-width string.
    int bytes = (pRnd->seed_bits + 7) / 8;
    // 64 bytes covers the largest seed, 512 bits. Example: seed_bits = 20 gives bytes = 3, filled
    // big-endian from the low three bytes of the magnitude words, with words beyond used read as
    // zero. The top byte is then masked with 0x0f.
    Ipp8u buf[64] = {0};
    const Ipp32u *w = bn_words(pSeed);
    for (int i = 0; i < bytes; i++) {
        int bit = 8 * i;
        if (bit / 32 < pSeed->used)
            buf[bytes - 1 - i] = static_cast<Ipp8u>(w[bit / 32] >> (bit % 32));
    }
    if (pRnd->seed_bits % 8 != 0)
        buf[0] &= static_cast<Ipp8u>(0xff >> (8 - pRnd->seed_bits % 8));
    SHA256(buf, static_cast<size_t>(bytes), pRnd->key);
    OPENSSL_cleanse(buf, sizeof(buf));
    pRnd->counter = 0;
    pRnd->seeded = 1;
    return ippStsNoErr;
}

IppStatus ippsPRNGen_BN(IppsBigNumState *pRand, int nBits, IppsPRNGState *pRnd)
{
    if (pRand == nullptr || pRnd == nullptr)
        return ippStsNullPtrErr;
    if (!bn_valid(pRand) || pRnd->magic != kPrngMagic)
        return ippStsContextMatchErr;
    if (!pRnd->seeded)
        return ippStsIncompleteContextErr;
    if (nBits <= 0 || words_for_bits(nBits) > pRand->room)
        return ippStsLengthErr;
    int bytes = (nBits + 7) / 8;
    // Sized for 2^16 bits plus one digest, because the last block is written whole even when only
    // part of it is kept.
    Ipp8u out[(1 << 16) / 8 + SHA256_DIGEST_LENGTH];
    if (bytes > (1 << 16) / 8)
        return ippStsLengthErr;
    // Example: nBits = 100 gives bytes = 13, so one block is hashed and counter rises by one;
    // out[0] is later masked with 0x0f to keep exactly 100 bits.
    for (int off = 0; off < bytes; off += SHA256_DIGEST_LENGTH)
        prng_hash(pRnd->key, 0, pRnd->counter++, out + off);
    // Step the key forward so that earlier output cannot be recomputed.
    Ipp8u next[SHA256_DIGEST_LENGTH];
    // The new key takes the counter value after the blocks just drawn, and the counter keeps
    // running rather than restarting.
    prng_hash(pRnd->key, 1, pRnd->counter, next);
    std::memcpy(pRnd->key, next, sizeof(next));
    OPENSSL_cleanse(next, sizeof(next));
    if (nBits % 8 != 0)
        out[0] &= static_cast<Ipp8u>(0xff >> (8 - nBits % 8));
    IppStatus st = ippsSetOctString_BN(out, bytes, pRand);
    OPENSSL_cleanse(out, static_cast<size_t>(bytes));
    return st;
}

} // extern "C"
