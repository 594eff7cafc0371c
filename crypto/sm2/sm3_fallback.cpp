// Stand-in for the kit's SM3 bridge and status texts, built only while the
// tree has no crypto/sm3 of its own. GB/T 32905.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <openssl/crypto.h>

#include "../../ippcp/ippcp_pk_status.h"
#include "sm3_iface.h"

namespace {

// Running hash state: v is the chaining value, total counts every message byte fed in, buf holds
// up to 63 bytes not yet compressed, and used is their count.
struct sm3_state {
    uint32_t v[8];
    uint64_t total;
    unsigned char buf[64];
    size_t used;
};

// The n == 0 case avoids a shift by 32, which is undefined; compress calls this with j % 32, which
// is 0 at j = 0 and j = 32.
inline uint32_t rotl(uint32_t x, unsigned n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }
inline uint32_t p0(uint32_t x) { return x ^ rotl(x, 9) ^ rotl(x, 17); }
inline uint32_t p1(uint32_t x) { return x ^ rotl(x, 15) ^ rotl(x, 23); }

// Folds one 64-byte block into v: it expands the block to the 68 words w and the 64 words w1, runs
// 64 rounds on a working copy, then XORs the result back into v.
void compress(uint32_t v[8], const unsigned char *b)
{
    uint32_t w[68], w1[64];
    for (int j = 0; j < 16; j++)
        w[j] = uint32_t{b[4 * j]} << 24 | uint32_t{b[4 * j + 1]} << 16 |
               uint32_t{b[4 * j + 2]} << 8 | uint32_t{b[4 * j + 3]};
    for (int j = 16; j < 68; j++)
        w[j] = p1(w[j - 16] ^ w[j - 9] ^ rotl(w[j - 3], 15)) ^ rotl(w[j - 13], 7) ^ w[j - 6];
    for (int j = 0; j < 64; j++)
        w1[j] = w[j] ^ w[j + 4];
    uint32_t a = v[0], bb = v[1], c = v[2], d = v[3], e = v[4], f = v[5], g = v[6], h = v[7];
    for (int j = 0; j < 64; j++) {
        // Rounds 0 to 15 use the first constant and plain XOR mixing; rounds 16 to 63 use the
        // second constant with majority and choose mixing.
        uint32_t t = j < 16 ? 0x79cc4519u : 0x7a879d8au;
        uint32_t ss1 = rotl(rotl(a, 12) + e + rotl(t, static_cast<unsigned>(j % 32)), 7);
        uint32_t ss2 = ss1 ^ rotl(a, 12);
        uint32_t ff = j < 16 ? (a ^ bb ^ c) : ((a & bb) | (a & c) | (bb & c));
        uint32_t gg = j < 16 ? (e ^ f ^ g) : ((e & f) | (~e & g));
        uint32_t tt1 = ff + d + ss2 + w1[j];
        uint32_t tt2 = gg + h + ss1 + w[j];
        d = c;
        c = rotl(bb, 9);
        bb = a;
        a = tt1;
        h = g;
        g = rotl(f, 19);
        f = e;
        e = p0(tt2);
    }
    v[0] ^= a; v[1] ^= bb; v[2] ^= c; v[3] ^= d;
    v[4] ^= e; v[5] ^= f; v[6] ^= g; v[7] ^= h;
}

} // namespace

extern "C" {

// The state is zeroed but not initialised, so ipp_sm3_init must run before update or final.
void *ipp_sm3_new(void) { return std::calloc(1, sizeof(sm3_state)); }

int ipp_sm3_init(void *state)
{
    static const uint32_t iv[8] = {0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
                                   0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e};
    auto *s = static_cast<sm3_state *>(state);
    if (s == nullptr)
        return 0;
    std::memcpy(s->v, iv, sizeof(iv));
    s->total = 0;
    s->used = 0;
    return 1;
}

int ipp_sm3_update(void *state, const unsigned char *data, int len)
{
    auto *s = static_cast<sm3_state *>(state);
    // A length of 0 with null data passes this check and returns 1 without changing anything.
    if (s == nullptr || len < 0 || (data == nullptr && len > 0))
        return 0;
    size_t n = static_cast<size_t>(len);
    s->total += n;
    while (n > 0) {
        // Fills buf up to 64 bytes at a time; with used 60 and n 10 it takes 4, compresses, then
        // takes the remaining 6.
        size_t take = 64 - s->used < n ? 64 - s->used : n;
        std::memcpy(s->buf + s->used, data, take);
        s->used += take;
        data += take;
        n -= take;
        if (s->used == 64) {
            compress(s->v, s->buf);
            s->used = 0;
        }
    }
    return 1;
}

int ipp_sm3_final(void *state, unsigned char *digest)
{
    auto *s = static_cast<sm3_state *>(state);
    if (s == nullptr || digest == nullptr)
        return 0;
    uint64_t bits = s->total * 8;
    unsigned char pad[72] = {0x80};
    // Pads so the length field ends on a block boundary, spilling into a second block when fewer
    // than 8 bytes remain: used 10 gives 46 pad bytes plus 8, ending at 64; used 60 gives 60 plus
    // 8, ending at 128.
    size_t pad_len = (s->used < 56 ? 56 : 120) - s->used;
    for (int i = 0; i < 8; i++)
        pad[pad_len + static_cast<size_t>(i)] = static_cast<unsigned char>(bits >> (56 - 8 * i));
    uint64_t keep = s->total;
    // Padding goes through update to reuse its block handling; total is put back afterwards so it
    // still counts message bytes only.
    ipp_sm3_update(s, pad, static_cast<int>(pad_len + 8));
    s->total = keep;
    for (int i = 0; i < 8; i++) {
        digest[4 * i] = static_cast<unsigned char>(s->v[i] >> 24);
        digest[4 * i + 1] = static_cast<unsigned char>(s->v[i] >> 16);
        digest[4 * i + 2] = static_cast<unsigned char>(s->v[i] >> 8);
        digest[4 * i + 3] = static_cast<unsigned char>(s->v[i]);
    }
    return 1;
}

void ipp_sm3_free(void *state)
{
    if (state != nullptr) {
        // Wipes the buffered message bytes and chaining value before the memory returns to the
        // heap.
        OPENSSL_cleanse(state, sizeof(sm3_state));
        std::free(state);
    }
}

// Falls back to a fixed text when the public-key status table has no entry for the code.
const char *ippcpGetStatusString(IppStatus status)
{
    const char *text = ipp_pk_status_string(status);
    return text != nullptr ? text : "Unknown status";
}

} // extern "C"
