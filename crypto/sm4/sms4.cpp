// Straight-line SM4: one 256-byte S-box looked up byte by byte, the linear
// transforms as 32-bit rotations, rounds and key steps fully unrolled.
#include "crypto/sm4/sms4.h"

#include "common/sm4_constants.h"

namespace {

using sm4::tau;

inline uint32_t rotl(uint32_t x, unsigned n)
{
    return (x << n) | (x >> (32 - n));
}

// Big-endian word load, the byte order in which the cipher reads key and block.
inline uint32_t load_be(const unsigned char *p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

inline void store_be(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

// Round transform: S-box substitution through tau, then a linear mix with rotations by 2, 10, 18
// and 24.
inline uint32_t t_round(uint32_t x)
{
    uint32_t b = tau(x);
    return b ^ rotl(b, 2) ^ rotl(b, 10) ^ rotl(b, 18) ^ rotl(b, 24);
}

// Key-schedule transform: the same substitution with a lighter mix, rotations by 13 and 23.
inline uint32_t t_key(uint32_t x)
{
    uint32_t b = tau(x);
    return b ^ rotl(b, 13) ^ rotl(b, 23);
}

// Each step updates one of the four rolling key words in place and stores it as round key i. The
// argument order rotates, so the newest word becomes the last input of the next step.
#define SMS4_KEY_STEP(i, a, b, c, d) rk[i] = a ^= t_key(b ^ c ^ d ^ sm4::ck(i))
#define SMS4_KEY_4(i)                        \
    SMS4_KEY_STEP(i, k0, k1, k2, k3);        \
    SMS4_KEY_STEP(i + 1, k1, k2, k3, k0);    \
    SMS4_KEY_STEP(i + 2, k2, k3, k0, k1);    \
    SMS4_KEY_STEP(i + 3, k3, k0, k1, k2)

// Rounds rotate the state words the same way, so after each group of four the words are back in
// their starting roles.
#define SMS4_ROUND(k, a, b, c, d) a ^= t_round(b ^ c ^ d ^ (k))
#define SMS4_ROUNDS_4(k0, k1, k2, k3)     \
    SMS4_ROUND(k0, x0, x1, x2, x3);       \
    SMS4_ROUND(k1, x1, x2, x3, x0);       \
    SMS4_ROUND(k2, x2, x3, x0, x1);       \
    SMS4_ROUND(k3, x3, x0, x1, x2)

} // namespace

// Eight groups of four steps fill all 32 round keys in encryption order.
extern "C" void sms4_set_encrypt_key(sms4_key_t *ks, const unsigned char key[16])
{
    uint32_t *rk = ks->rk;
    uint32_t k0 = load_be(key) ^ sm4::kFk[0];
    uint32_t k1 = load_be(key + 4) ^ sm4::kFk[1];
    uint32_t k2 = load_be(key + 8) ^ sm4::kFk[2];
    uint32_t k3 = load_be(key + 12) ^ sm4::kFk[3];
    SMS4_KEY_4(0);
    SMS4_KEY_4(4);
    SMS4_KEY_4(8);
    SMS4_KEY_4(12);
    SMS4_KEY_4(16);
    SMS4_KEY_4(20);
    SMS4_KEY_4(24);
    SMS4_KEY_4(28);
}

// The whole block is loaded into locals before anything is stored, which is what lets in and out
// be the same block.
extern "C" void sms4_encrypt(const unsigned char in[16], unsigned char out[16], const void *ks)
{
    const uint32_t *rk = static_cast<const sms4_key_t *>(ks)->rk;
    uint32_t x0 = load_be(in), x1 = load_be(in + 4), x2 = load_be(in + 8), x3 = load_be(in + 12);
    SMS4_ROUNDS_4(rk[0], rk[1], rk[2], rk[3]);
    SMS4_ROUNDS_4(rk[4], rk[5], rk[6], rk[7]);
    SMS4_ROUNDS_4(rk[8], rk[9], rk[10], rk[11]);
    SMS4_ROUNDS_4(rk[12], rk[13], rk[14], rk[15]);
    SMS4_ROUNDS_4(rk[16], rk[17], rk[18], rk[19]);
    SMS4_ROUNDS_4(rk[20], rk[21], rk[22], rk[23]);
    SMS4_ROUNDS_4(rk[24], rk[25], rk[26], rk[27]);
    SMS4_ROUNDS_4(rk[28], rk[29], rk[30], rk[31]);
    // Stores the state words in reverse order, the final reversal the cipher ends with.
    store_be(out, x3);
    store_be(out + 4, x2);
    store_be(out + 8, x1);
    store_be(out + 12, x0);
}
