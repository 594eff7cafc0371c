// GHASH with 4-bit tables (16 multiples of H and a 16-entry reduction table).
#include "crypto/modes/sm_gcm128.h"

#include <cstring>

#include <openssl/crypto.h>

namespace {

// Reduction constant of the bit-reflected GHASH field, applied whenever a right shift drops a 1
// bit.
constexpr uint64_t kR = 0xe100000000000000ULL; // x^128 = x^7 + x^2 + x + 1, bit-reflected

uint64_t load_be64(const unsigned char *p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

void store_be64(unsigned char *p, uint64_t v)
{
    for (int i = 7; i >= 0; --i, v >>= 8)
        p[i] = static_cast<unsigned char>(v);
}

struct rem_table {
    uint64_t r[16];
};

// The reduction of the four bits that a 4-bit shift drops, placed in the
// high word: four single-bit shifts of r, each reduced.
constexpr rem_table make_rem_table()
{
    rem_table t{};
    for (uint64_t r = 0; r < 16; ++r) {
        uint64_t hi = 0, lo = r;
        for (int i = 0; i < 4; ++i) {
            uint64_t carry = lo & 1;
            lo = (hi << 63) | (lo >> 1);
            hi = (hi >> 1) ^ (carry ? kR : 0);
        }
        // For example, with r = 1 the dropped bit becomes kR, and three more shifts give
        // 0x1c20000000000000, the entry for 1.
        t.r[r] = hi;
    }
    return t;
}
constexpr rem_table kRem = make_rem_table();

// xi = xi * H in GF(2^128).
void gmult(unsigned char xi[16], const uint64_t htable[16][2])
{
    // Applies Horner's rule over the 32 nibbles of xi, from the last byte to the first and low
    // nibble before high. Each step shifts Z right four bits, folds the dropped bits back through
    // kRem, and adds the table multiple of H for the next nibble.
    unsigned nlo = xi[15] & 0xf, nhi = xi[15] >> 4;
    uint64_t zhi = htable[nlo][0], zlo = htable[nlo][1];
    for (int cnt = 15;; ) {
        uint64_t rem = zlo & 0xf;
        zlo = (zhi << 60) | (zlo >> 4);
        zhi = (zhi >> 4) ^ kRem.r[rem];
        zhi ^= htable[nhi][0];
        zlo ^= htable[nhi][1];
        if (--cnt < 0)
            break;
        nlo = xi[cnt] & 0xf;
        nhi = xi[cnt] >> 4;
        rem = zlo & 0xf;
        zlo = (zhi << 60) | (zlo >> 4);
        zhi = (zhi >> 4) ^ kRem.r[rem];
        zhi ^= htable[nlo][0];
        zlo ^= htable[nlo][1];
    }
    store_be64(xi, zhi);
    store_be64(xi + 8, zlo);
}

// Handles whole blocks only; callers deal with any partial tail.
void ghash_blocks(SM_GCM128_CONTEXT *ctx, const unsigned char *in, size_t len)
{
    for (; len >= 16; len -= 16, in += 16) {
        for (int i = 0; i < 16; ++i)
            ctx->xi[i] ^= in[i];
        gmult(ctx->xi, ctx->htable);
    }
}

// For example, a counter ending 00 00 00 ff becomes 00 00 01 00.
void next_key_stream(SM_GCM128_CONTEXT *ctx)
{
    ctx->block(ctx->yi, ctx->eki, ctx->key);
    // The counter is the block's last 32 bits, big-endian, wrapping.
    for (int i = 15; i >= 12; --i)
        if (++ctx->yi[i] != 0)
            break;
}

// Text bytes under the key stream; decrypting hashes the input, encrypting the output.
int crypt(SM_GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len, bool enc)
{
    uint64_t total = ctx->text_len + len;
    // 2^36 - 32 bytes is the SP 800-38D text limit, and the second test catches a sum that
    // wrapped.
    if (total > (uint64_t{1} << 36) - 32 || total < ctx->text_len)
        return -1;
    ctx->text_len = total;
    // Additional data that ends mid-block is multiplied in here, so the text starts a fresh block.
    if (ctx->ares != 0) {
        gmult(ctx->xi, ctx->htable);
        ctx->ares = 0;
    }
    // mres bytes of the last key-stream block are already used, and the next input bytes continue
    // that block.
    unsigned n = ctx->mres;
    while (len > 0 && n != 0) {
        unsigned char c = enc ? static_cast<unsigned char>(*in ^ ctx->eki[n]) : *in;
        *out++ = static_cast<unsigned char>(*in++ ^ ctx->eki[n]);
        ctx->xi[n] ^= c;
        --len;
        n = (n + 1) % 16;
        if (n == 0)
            gmult(ctx->xi, ctx->htable);
    }
    while (len >= 16) {
        next_key_stream(ctx);
        for (int i = 0; i < 16; ++i) {
            unsigned char c = enc ? static_cast<unsigned char>(in[i] ^ ctx->eki[i]) : in[i];
            out[i] = static_cast<unsigned char>(in[i] ^ ctx->eki[i]);
            ctx->xi[i] ^= c;
        }
        gmult(ctx->xi, ctx->htable);
        in += 16;
        out += 16;
        len -= 16;
    }
    // A tail takes a fresh key-stream block and sets mres to its length. For example, 20 bytes
    // from a clean start give one block plus 4, and a following 12-byte call finishes that block
    // in the first loop.
    if (len > 0) {
        next_key_stream(ctx);
        for (; len > 0; --len, ++n) {
            unsigned char c = enc ? static_cast<unsigned char>(*in ^ ctx->eki[n]) : *in;
            *out++ = static_cast<unsigned char>(*in++ ^ ctx->eki[n]);
            ctx->xi[n] ^= c;
        }
    }
    ctx->mres = n;
    return 0;
}

} // namespace

extern "C" {

void sm_gcm128_init(SM_GCM128_CONTEXT *ctx, const void *key, block128_f block)
{
    // Computes H = E(K, 0^128). Only the key pointer is kept, so the schedule must outlive the
    // state, and a copy needs sm_gcm128_rebind.
    std::memset(ctx, 0, sizeof(*ctx));
    ctx->block = block;
    ctx->key = key;
    unsigned char h[16] = {};
    block(h, h, key);
    uint64_t vhi = load_be64(h), vlo = load_be64(h + 8);
    OPENSSL_cleanse(h, sizeof(h));
    // htable[8] = H, htable[4] = H*x, htable[2] = H*x^2, htable[1] = H*x^3; the rest by sums.
    for (int i = 8; i > 0; i >>= 1) {
        ctx->htable[i][0] = vhi;
        ctx->htable[i][1] = vlo;
        uint64_t carry = vlo & 1;
        vlo = (vhi << 63) | (vlo >> 1);
        vhi = (vhi >> 1) ^ (carry ? kR : 0);
    }
    // By linearity each remaining entry is a sum of entries above, e.g. htable[3] = htable[2] ^
    // htable[1]; htable[0] stays zero.
    for (int i = 2; i < 16; i <<= 1)
        for (int j = 1; j < i; ++j) {
            ctx->htable[i + j][0] = ctx->htable[i][0] ^ ctx->htable[j][0];
            ctx->htable[i + j][1] = ctx->htable[i][1] ^ ctx->htable[j][1];
        }
}

void sm_gcm128_rebind(SM_GCM128_CONTEXT *ctx, const void *key)
{
    ctx->key = key;
}

void sm_gcm128_setiv(SM_GCM128_CONTEXT *ctx, const unsigned char *iv, size_t len)
{
    std::memset(ctx->yi, 0, 16);
    std::memset(ctx->xi, 0, 16);
    ctx->aad_len = ctx->text_len = 0;
    ctx->ares = ctx->mres = 0;
    // A 12-byte IV gives Y0 = IV || 0^31 || 1 directly.
    if (len == 12) {
        std::memcpy(ctx->yi, iv, 12);
        ctx->yi[15] = 1;
    } else {
        // Y0 = GHASH(IV || 0-padding || [0]64 || [len(IV) in bits]64)
        size_t whole = len & ~size_t{15};
        ghash_blocks(ctx, iv, whole);
        if (len > whole) {
            for (size_t i = 0; i < len - whole; ++i)
                ctx->xi[i] ^= iv[whole + i];
            gmult(ctx->xi, ctx->htable);
        }
        unsigned char lens[16] = {};
        store_be64(lens + 8, static_cast<uint64_t>(len) * 8);
        ghash_blocks(ctx, lens, 16);
        std::memcpy(ctx->yi, ctx->xi, 16);
        std::memset(ctx->xi, 0, 16);
    }
    // E(K, Y0) masks the tag, and the counter then advances, so the text starts at Y0 + 1.
    ctx->block(ctx->yi, ctx->ek0, ctx->key);
    for (int i = 15; i >= 12; --i)
        if (++ctx->yi[i] != 0)
            break;
}

int sm_gcm128_aad(SM_GCM128_CONTEXT *ctx, const unsigned char *aad, size_t len)
{
    // Additional data is accepted only before any text.
    if (ctx->text_len != 0)
        return -2;
    uint64_t total = ctx->aad_len + len;
    if (total > (uint64_t{1} << 61) || total < ctx->aad_len)
        return -1;
    ctx->aad_len = total;
    unsigned n = ctx->ares;
    while (len > 0 && n != 0) {
        ctx->xi[n] ^= *aad++;
        --len;
        n = (n + 1) % 16;
        if (n == 0)
            gmult(ctx->xi, ctx->htable);
    }
    size_t whole = len & ~size_t{15};
    ghash_blocks(ctx, aad, whole);
    aad += whole;
    len -= whole;
    // The tail waits unmultiplied in xi, and ares records its length. The next aad, crypt or
    // finish call completes it.
    for (; len > 0; --len)
        ctx->xi[n++] ^= *aad++;
    ctx->ares = n;
    return 0;
}

int sm_gcm128_encrypt(SM_GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len)
{
    return crypt(ctx, in, out, len, true);
}

int sm_gcm128_decrypt(SM_GCM128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len)
{
    return crypt(ctx, in, out, len, false);
}

int sm_gcm128_finish(SM_GCM128_CONTEXT *ctx, const unsigned char *tag, size_t len)
{
    // A pending partial block is multiplied in before the length block.
    if (ctx->mres != 0 || ctx->ares != 0) {
        gmult(ctx->xi, ctx->htable);
        ctx->mres = ctx->ares = 0;
    }
    unsigned char lens[16];
    store_be64(lens, ctx->aad_len * 8);
    store_be64(lens + 8, ctx->text_len * 8);
    ghash_blocks(ctx, lens, 16);
    for (int i = 0; i < 16; ++i)
        ctx->xi[i] ^= ctx->ek0[i];
    // xi holds the full tag either way. A null tag or a length over 16 gives -1, which
    // sm_gcm128_tag ignores.
    if (tag != nullptr && len <= 16)
        return CRYPTO_memcmp(ctx->xi, tag, len);
    return -1;
}

void sm_gcm128_tag(SM_GCM128_CONTEXT *ctx, unsigned char *tag, size_t len)
{
    sm_gcm128_finish(ctx, nullptr, 0);
    std::memcpy(tag, ctx->xi, len <= 16 ? len : 16);
}

} // extern "C"
