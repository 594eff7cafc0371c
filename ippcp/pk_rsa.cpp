// RSA of PKCS#1 v2.2: raw operations, RSAES-PKCS1-v1_5, RSASSA-PKCS1-v1_5 and
// RSASSA-PSS with MGF1. Private keys are of the CRT kind (p, q, dP, dQ, qInv).
#include <algorithm>
#include <cstring>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "ippcp/ippcp_sm3.h"
#include "pk_internal.h"

// Header, then big-number slots: n, e for a public key; n, d for a private
// key of type 1; p, q, dP, dQ, qInv for one of type 2.
struct ipp_rsa_key_st {
    uint32_t magic;
    int32_t size;    // bytes of the whole object
    int32_t bits_a;  // modulus bits, or p bits
    int32_t bits_b;  // exponent bits, or q bits
    // The number of big-number slots that follow: 2 for the two-number layouts, 5 for the CRT
    // kind.
    int32_t nslots;
    // Nonzero only after a Set call has passed all its checks; every operation requires it.
    int32_t set;
    // Byte offsets of each slot from the start of the object, filled in by key_init; only the
    // first nslots entries are used.
    int32_t offset[5];
};

using namespace ippcp;

namespace {

// Upper bound on modulus bits for every key kind; for the CRT kind it bounds pBits + qBits.
constexpr int kMaxModulusBits = 16384;

// Adds the header to one big-number state per slot, each sized by its own word count.
int key_size(const int *slot_words, int nslots)
{
    int size = static_cast<int>(sizeof(ipp_rsa_key_st));
    for (int i = 0; i < nslots; i++)
        size += bn_state_size(slot_words[i]);
    return size;
}

// Zeroes the header, so set starts at 0, then lays the slots end to end after it, recording each
// offset and the running total as size. The caller must supply at least key_size bytes for the
// same word counts.
void key_init(uint32_t magic, int a, int b, const int *slot_words, int nslots,
              ipp_rsa_key_st *key)
{
    std::memset(key, 0, sizeof(*key));
    key->magic = magic;
    key->bits_a = a;
    key->bits_b = b;
    key->nslots = nslots;
    int off = static_cast<int>(sizeof(ipp_rsa_key_st));
    for (int i = 0; i < nslots; i++) {
        key->offset[i] = off;
        bn_init_raw(slot_words[i], reinterpret_cast<IppsBigNumState *>(
                                       reinterpret_cast<Ipp8u *>(key) + off));
        off += bn_state_size(slot_words[i]);
    }
    key->size = off;
}

IppsBigNumState *slot(ipp_rsa_key_st *key, int i)
{
    return reinterpret_cast<IppsBigNumState *>(reinterpret_cast<Ipp8u *>(key) + key->offset[i]);
}
const IppsBigNumState *slot(const ipp_rsa_key_st *key, int i)
{
    return reinterpret_cast<const IppsBigNumState *>(reinterpret_cast<const Ipp8u *>(key) +
                                                     key->offset[i]);
}

// Copies the value through a BIGNUM, so the destination's own room governs: a value wider than the
// slot gets ippStsOutOfRangeErr from bn_put. Negative values are refused.
IppStatus copy_slot(const IppsBigNumState *src, IppsBigNumState *dst)
{
    if (src == nullptr)
        return ippStsNullPtrErr;
    if (!bn_valid(src))
        return ippStsContextMatchErr;
    if (src->sign == IppsBigNumNEG)
        return ippStsOutOfRangeErr;
    bn_ptr v = bn_get(src);
    if (!v)
        return ippStsMemAllocErr;
    return bn_put(v.get(), dst);
}

// A key is ready only when its magic matches and a Set call has finished successfully.
bool pub_ready(const IppsRSAPublicKeyState *k) { return k != nullptr && k->magic == kRsaPubMagic && k->set; }
bool prv_ready(const IppsRSAPrivateKeyState *k)
{
    return k != nullptr && (k->magic == kRsaPrvMagic || k->magic == kRsaPrv1Magic) && k->set;
}

// The modulus and its byte length.
struct modulus {
    // n is the modulus, bits its exact bit length and k its length in bytes. Example: a 2047-bit
    // modulus gives k = 256.
    bn_ptr n;
    int bits = 0;
    int k = 0;
};

bool pub_modulus(const IppsRSAPublicKeyState *key, modulus &m)
{
    m.n = bn_get(slot(key, 0));
    if (!m.n)
        return false;
    m.bits = BN_num_bits(m.n.get());
    m.k = (m.bits + 7) / 8;
    return true;
}

// A type 1 key stores n directly. A type 2 key rebuilds it as p*q, so its bit length comes from
// the product, not from pBits + qBits.
bool prv_modulus(const IppsRSAPrivateKeyState *key, modulus &m, BN_CTX *ctx)
{
    if (key->magic == kRsaPrv1Magic) {
        m.n = bn_get(slot(key, 0));
        if (!m.n)
            return false;
        m.bits = BN_num_bits(m.n.get());
        m.k = (m.bits + 7) / 8;
        return true;
    }
    bn_ptr p = bn_get(slot(key, 0)), q = bn_get(slot(key, 1));
    m.n.reset(BN_new());
    if (!p || !q || !m.n || !BN_mul(m.n.get(), p.get(), q.get(), ctx))
        return false;
    m.bits = BN_num_bits(m.n.get());
    m.k = (m.bits + 7) / 8;
    return true;
}

// x^e mod n for x < n.
IppStatus rsa_public(const BIGNUM *x, const IppsRSAPublicKeyState *key, BIGNUM *out, BN_CTX *ctx)
{
    // Negative inputs and inputs at or above n are refused before exponentiation rather than
    // reduced.
    bn_ptr n = bn_get(slot(key, 0)), e = bn_get(slot(key, 1));
    if (!n || !e)
        return ippStsMemAllocErr;
    if (BN_is_negative(x) || BN_cmp(x, n.get()) >= 0)
        return ippStsOutOfRangeErr;
    return BN_mod_exp_mont(out, x, e.get(), n.get(), ctx, nullptr) ? ippStsNoErr
                                                                   : ippStsInternalErr;
}

// x^d mod n for x < n, in constant time: by the CRT for a key of type 2.
IppStatus rsa_private(const BIGNUM *x, const IppsRSAPrivateKeyState *key, BIGNUM *out, BN_CTX *ctx)
{
    if (key->magic == kRsaPrv1Magic) {
        bn_ptr n = bn_get(slot(key, 0)), d = bn_get(slot(key, 1));
        if (!n || !d)
            return ippStsMemAllocErr;
        if (BN_is_negative(x) || BN_cmp(x, n.get()) >= 0)
            return ippStsOutOfRangeErr;
        // The flag makes libcrypto treat the exponent with its constant-time code paths.
        BN_set_flags(d.get(), BN_FLG_CONSTTIME);
        return BN_mod_exp_mont_consttime(out, x, d.get(), n.get(), ctx, nullptr) ? ippStsNoErr
                                                                                 : ippStsInternalErr;
    }
    // Every value is read out of the key afresh on each call, and n is rebuilt from p and q only
    // to check the input range.
    bn_ptr p = bn_get(slot(key, 0)), q = bn_get(slot(key, 1)), dp = bn_get(slot(key, 2)),
           dq = bn_get(slot(key, 3)), qinv = bn_get(slot(key, 4));
    bn_ptr n(BN_new()), m1(BN_new()), m2(BN_new()), h(BN_new());
    if (!p || !q || !dp || !dq || !qinv || !n || !m1 || !m2 || !h)
        return ippStsMemAllocErr;
    if (!BN_mul(n.get(), p.get(), q.get(), ctx))
        return ippStsInternalErr;
    if (BN_is_negative(x) || BN_cmp(x, n.get()) >= 0)
        return ippStsOutOfRangeErr;
    for (BIGNUM *b : {p.get(), q.get(), dp.get(), dq.get(), qinv.get()})
        BN_set_flags(b, BN_FLG_CONSTTIME);
    // m1 = x^dP mod p, m2 = x^dQ mod q, h = qInv (m1 - m2) mod p, m = m2 + h q
    if (!BN_nnmod(m1.get(), x, p.get(), ctx) || !BN_nnmod(m2.get(), x, q.get(), ctx))
        return ippStsInternalErr;
    // m1 and m2 are the bases of the next exponentiations, so they get the constant-time flag too.
    BN_set_flags(m1.get(), BN_FLG_CONSTTIME);
    BN_set_flags(m2.get(), BN_FLG_CONSTTIME);
    // This is Garner's recombination. h is reduced mod p, so h*q + m2 lies below p*q = n and is
    // the result with no further reduction. Example: p = 5, q = 3, m1 = 2, m2 = 1 and qInv = 2
    // give h = 2*(2-1) mod 5 = 2 and m = 2*3 + 1 = 7.
    if (!BN_mod_exp_mont_consttime(m1.get(), m1.get(), dp.get(), p.get(), ctx, nullptr) ||
        !BN_mod_exp_mont_consttime(m2.get(), m2.get(), dq.get(), q.get(), ctx, nullptr) ||
        !BN_mod_sub(h.get(), m1.get(), m2.get(), p.get(), ctx) ||
        !BN_mod_mul(h.get(), h.get(), qinv.get(), p.get(), ctx) ||
        !BN_mul(h.get(), h.get(), q.get(), ctx) || !BN_add(out, h.get(), m2.get()))
        return ippStsInternalErr;
    return ippStsNoErr;
}

// ---- hashing by kit hash id ----

struct hash_desc {
    IppHashAlgId id;
    // Digest length in bytes. It is at most 64, which fixes the size of the digest buffers below.
    int len;
    // The libcrypto digest constructor, or null for SM3, which hash_parts routes to the kit's own
    // code.
    const EVP_MD *(*md)();
    // How many of the prefix bytes are used. The prefix followed by the digest forms the
    // DigestInfo placed in PKCS#1 v1.5 signatures.
    Ipp8u prefix_len;
    Ipp8u prefix[19];
};

// Searched by id with a linear scan. An id absent here makes find_hash return null, which signing
// and verification report as ippStsNotSupportedModeErr.
const hash_desc kHashes[] = {
    {ippHashAlg_SHA1, 20, EVP_sha1, 15,
     {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14}},
    {ippHashAlg_SHA256, 32, EVP_sha256, 19,
     {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01,
      0x05, 0x00, 0x04, 0x20}},
    {ippHashAlg_SHA224, 28, EVP_sha224, 19,
     {0x30, 0x2d, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x04,
      0x05, 0x00, 0x04, 0x1c}},
    {ippHashAlg_SHA512, 64, EVP_sha512, 19,
     {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03,
      0x05, 0x00, 0x04, 0x40}},
    {ippHashAlg_SHA384, 48, EVP_sha384, 19,
     {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02,
      0x05, 0x00, 0x04, 0x30}},
    {ippHashAlg_MD5, 16, EVP_md5, 18,
     {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05,
      0x00, 0x04, 0x10}},
    // SM3, 1.2.156.10197.1.401
    {ippHashAlg_SM3, 32, nullptr, 18,
     {0x30, 0x30, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x81, 0x1c, 0xcf, 0x55, 0x01, 0x83, 0x11, 0x05,
      0x00, 0x04, 0x20}},
};

const hash_desc *find_hash(IppHashAlgId id)
{
    for (const hash_desc &h : kHashes) {
        if (h.id == id)
            return &h;
    }
    return nullptr;
}

// Hash of the concatenated parts. SM3 is the kit's own.
bool hash_parts(const hash_desc *h, std::initializer_list<std::pair<const Ipp8u *, size_t>> parts,
                Ipp8u *out)
{
    // The SM3 state is allocated on each call at the size the kit reports, and it is wiped before
    // the vector frees it.
    if (h->md == nullptr) {
        int size = 0;
        ippsSM3GetSize(&size);
        std::vector<Ipp8u> mem(static_cast<size_t>(size));
        auto *st = reinterpret_cast<IppsSM3State *>(mem.data());
        bool ok = ippsSM3Init(st) == ippStsNoErr;
        for (const auto &p : parts) {
            // The kit takes int lengths: feed large inputs in pieces.
            for (size_t off = 0; ok && off < p.second; off += 1u << 30) {
                // Example: a part of 2^31 + 5 bytes goes in as pieces of 2^30, 2^30 and 5 bytes.
                size_t n = p.second - off < (1u << 30) ? p.second - off : (1u << 30);
                ok = ippsSM3Update(p.first + off, static_cast<int>(n), st) == ippStsNoErr;
            }
        }
        ok = ok && ippsSM3Final(out, st) == ippStsNoErr;
        OPENSSL_cleanse(mem.data(), mem.size());
        return ok;
    }
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    // Each step runs only while all earlier ones succeeded, and the context is freed on every
    // path.
    bool ok = ctx != nullptr && EVP_DigestInit_ex(ctx, h->md(), nullptr);
    for (const auto &p : parts)
        ok = ok && EVP_DigestUpdate(ctx, p.first, p.second);
    ok = ok && EVP_DigestFinal_ex(ctx, out, nullptr);
    EVP_MD_CTX_free(ctx);
    return ok;
}

// MGF1: mask ^= MGF1(seed) over len bytes.
bool mgf1_xor(const hash_desc *h, const Ipp8u *seed, int seed_len, Ipp8u *mask, int len)
{
    // One digest block; 64 bytes holds the longest digest in the table.
    Ipp8u block[64];
    // Block c is Hash(seed || c as four big-endian bytes). Example: SHA-256 with len = 95 uses
    // counters 0, 1 and 2, taking 32, 32 and 31 bytes.
    for (uint32_t c = 0, off = 0; static_cast<int>(off) < len; c++, off += static_cast<uint32_t>(h->len)) {
        Ipp8u cnt[4] = {static_cast<Ipp8u>(c >> 24), static_cast<Ipp8u>(c >> 16),
                        static_cast<Ipp8u>(c >> 8), static_cast<Ipp8u>(c)};
        if (!hash_parts(h, {{seed, static_cast<size_t>(seed_len)}, {cnt, 4}}, block))
            return false;
        // The code XORs rather than stores, so the caller's data is masked in place, and applying
        // the same mask twice restores it.
        for (int i = 0; i < h->len && static_cast<int>(off) + i < len; i++)
            mask[off + static_cast<uint32_t>(i)] ^= block[i];
    }
    return true;
}

// Big-endian k-byte string <-> BIGNUM.
IppStatus os2ip(const Ipp8u *s, int len, bn_ptr &out)
{
    // Leading zero bytes vanish in the value, so a k-byte string and its shorter form read as the
    // same number.
    out.reset(BN_bin2bn(s, len, nullptr));
    return out ? ippStsNoErr : ippStsMemAllocErr;
}

IppStatus i2osp(const BIGNUM *v, Ipp8u *s, int len)
{
    // Left-pads with zeros to exactly len bytes. A value needing more bytes makes BN_bn2binpad
    // fail, which is reported as ippStsInternalErr.
    return BN_bn2binpad(v, s, len) == len ? ippStsNoErr : ippStsInternalErr;
}

// Private operation on an encoded message, written as k bytes; with a public
// key given, the result is checked before it leaves.
IppStatus sign_em(const Ipp8u *em, int em_len, int k, Ipp8u *sig,
                  const IppsRSAPrivateKeyState *prv, const IppsRSAPublicKeyState *pub, BN_CTX *ctx)
{
    // em_len may be shorter than k, as in PSS; the signature is still written as k bytes.
    bn_ptr m, s(BN_new());
    IppStatus st = os2ip(em, em_len, m);
    if (st != ippStsNoErr || !s)
        return st != ippStsNoErr ? st : ippStsMemAllocErr;
    if ((st = rsa_private(m.get(), prv, s.get(), ctx)) != ippStsNoErr)
        return st;
    if (pub != nullptr) {
        bn_ptr check(BN_new());
        if (!check)
            return ippStsMemAllocErr;
        // Applying the public exponent again must reproduce m. On a mismatch nothing is written to
        // sig, since i2osp runs only after this check.
        if ((st = rsa_public(s.get(), pub, check.get(), ctx)) != ippStsNoErr)
            return st;
        if (BN_cmp(check.get(), m.get()) != 0)
            return ippStsInternalErr;
    }
    return i2osp(s.get(), sig, k);
}

// s^e mod n as an em_len-byte string; false when s is not below n or the
// value does not fit.
IppStatus open_signature(const Ipp8u *sig, int k, const IppsRSAPublicKeyState *key, Ipp8u *em,
                         int em_len, BN_CTX *ctx)
{
    // sig is always read as k bytes, the modulus length.
    bn_ptr s, m(BN_new());
    IppStatus st = os2ip(sig, k, s);
    if (st != ippStsNoErr || !m)
        return st != ippStsNoErr ? st : ippStsMemAllocErr;
    if ((st = rsa_public(s.get(), key, m.get(), ctx)) != ippStsNoErr)
        return st;
    // This is reported as out of range so that verifiers can treat it as an invalid signature
    // rather than a failure.
    if (BN_num_bytes(m.get()) > em_len)
        return ippStsOutOfRangeErr;
    return i2osp(m.get(), em, em_len);
}

// Wipes its bytes in the destructor, so early returns after the padding is built still clear it.
struct scrub_vector {
    std::vector<Ipp8u> v;
    explicit scrub_vector(size_t n) : v(n) {}
    ~scrub_vector() { OPENSSL_cleanse(v.data(), v.size()); }
    Ipp8u *data() { return v.data(); }
};

// The checks every signing starts with: arguments, keys, the hash; then the
// modulus and a number context.
IppStatus sign_start(const Ipp8u *msg, int msg_len, const Ipp8u *salt, int salt_len, const Ipp8u *sig,
                     const IppsRSAPrivateKeyState *prv, const IppsRSAPublicKeyState *pub, IppHashAlgId alg,
                     const Ipp8u *buffer, const hash_desc **h, modulus &mod, bn_ctx_ptr &ctx)
{
    // A null message or salt is allowed only with length 0. The checks run in a fixed order, so
    // with several bad arguments the earliest kind wins: null, then context, then hash, then
    // length.
    if ((msg == nullptr && msg_len > 0) || (salt == nullptr && salt_len > 0) || sig == nullptr || prv == nullptr ||
        buffer == nullptr)
        return ippStsNullPtrErr;
    if (!prv_ready(prv) || (pub != nullptr && !pub_ready(pub)))
        return ippStsContextMatchErr;
    if ((*h = find_hash(alg)) == nullptr)
        return ippStsNotSupportedModeErr;
    if (msg_len < 0 || salt_len < 0)
        return ippStsLengthErr;
    // The context and modulus are made last, after all the cheap checks. h, mod and ctx are valid
    // only when this returns ippStsNoErr.
    ctx.reset(BN_CTX_new());
    if (!ctx || !prv_modulus(prv, mod, ctx.get()))
        return ippStsMemAllocErr;
    return ippStsNoErr;
}

// The same for every verification, which also starts out "not valid".
IppStatus verify_start(const Ipp8u *msg, int msg_len, const Ipp8u *sig, int *valid, const IppsRSAPublicKeyState *key,
                       IppHashAlgId alg, const Ipp8u *buffer, const hash_desc **h, modulus &mod, bn_ctx_ptr &ctx)
{
    if ((msg == nullptr && msg_len > 0) || sig == nullptr || valid == nullptr || key == nullptr || buffer == nullptr)
        return ippStsNullPtrErr;
    *valid = 0;
    // valid is already 0 here, so every later return, including error returns, reports the
    // signature as not valid.
    if (!pub_ready(key))
        return ippStsContextMatchErr;
    if ((*h = find_hash(alg)) == nullptr)
        return ippStsNotSupportedModeErr;
    if (msg_len < 0)
        return ippStsLengthErr;
    ctx.reset(BN_CTX_new());
    if (!ctx || !pub_modulus(key, mod))
        return ippStsMemAllocErr;
    return ippStsNoErr;
}

// EM = 0x00 || 0x01 || 0xff... || 0x00 || DigestInfo of the message, filling
// em (the modulus length, at least the DigestInfo plus 11 bytes).
bool pkcs1_v15_encode(const hash_desc *h, const Ipp8u *msg, int msg_len, std::vector<Ipp8u> &em)
{
    // t_len is the DigestInfo length. Example: SHA-256 with k = 256 gives t_len = 19 + 32 = 51,
    // the 0x00 separator at index 204, the prefix at 205 to 223, the digest at 224 to 255, and 202
    // bytes of 0xff from index 2. Callers guarantee k >= t_len + 11.
    size_t k = em.size(), t_len = h->prefix_len + static_cast<size_t>(h->len);
    std::fill(em.begin(), em.end(), 0xff);
    em[0] = 0x00;
    em[1] = 0x01;
    em[k - t_len - 1] = 0x00;
    std::memcpy(&em[k - t_len], h->prefix, h->prefix_len);
    return hash_parts(h, {{msg, static_cast<size_t>(msg_len)}}, &em[k - static_cast<size_t>(h->len)]);
}

// Public keys and private keys of type 1 share one layout: the modulus and
// one exponent.
IppStatus two_number_key_size(int modulusBits, int expBits, int *pKeySize)
{
    if (pKeySize == nullptr)
        return ippStsNullPtrErr;
    // The exponent may be as wide as the modulus but no wider; both bounds give ippStsSizeErr.
    if (modulusBits <= 0 || modulusBits > kMaxModulusBits || expBits <= 0 || expBits > modulusBits)
        return ippStsSizeErr;
    int words[2] = {words_for_bits(modulusBits), words_for_bits(expBits)};
    *pKeySize = key_size(words, 2);
    return ippStsNoErr;
}

IppStatus two_number_key_init(uint32_t magic, int modulusBits, int expBits, ipp_rsa_key_st *pKey, int keySize)
{
    // Sizes are validated before pKey is checked for null, so bad sizes report ippStsSizeErr even
    // with a null key. A buffer smaller than needed gives ippStsMemAllocErr.
    int need = 0;
    IppStatus st = two_number_key_size(modulusBits, expBits, &need);
    if (st != ippStsNoErr)
        return st;
    if (pKey == nullptr)
        return ippStsNullPtrErr;
    if (keySize < need)
        return ippStsMemAllocErr;
    int words[2] = {words_for_bits(modulusBits), words_for_bits(expBits)};
    key_init(magic, modulusBits, expBits, words, 2, pKey);
    return ippStsNoErr;
}

// An odd modulus above 1, and (for a public key) an exponent that is not 0.
IppStatus two_number_key_set(uint32_t magic, const IppsBigNumState *pModulus, const IppsBigNumState *pExp,
                             ipp_rsa_key_st *pKey, bool public_exponent)
{
    if (pModulus == nullptr || pExp == nullptr || pKey == nullptr)
        return ippStsNullPtrErr;
    if (pKey->magic != magic)
        return ippStsContextMatchErr;
    // Cleared first, so a key whose Set fails partway stays unusable even if it was ready before.
    pKey->set = 0;
    IppStatus st = copy_slot(pModulus, slot(pKey, 0));
    if (st == ippStsNoErr)
        st = copy_slot(pExp, slot(pKey, 1));
    if (st != ippStsNoErr)
        return st;
    int nbits = 0, ebits = 0;
    ippsGetBitSize_BN(slot(pKey, 0), &nbits);
    ippsGetBitSize_BN(slot(pKey, 1), &ebits);
    // The values must fit the bit sizes given at init, not just the slot words. Example: init with
    // 1000 bits gives 32 words (1024 bits), yet a 1010-bit modulus is refused here.
    if (nbits > pKey->bits_a || ebits > pKey->bits_b)
        return ippStsSizeErr;
    // The low bit of the lowest word decides oddness; the moduli 0 and 1 fail on the bit count.
    if (nbits < 2 || (bn_words(slot(pKey, 0))[0] & 1) == 0)
        return ippStsBadModulusErr;
    // A private exponent of zero passes; only the public exponent must be nonzero.
    if (public_exponent && ebits == 0)
        return ippStsOutOfRangeErr;
    pKey->set = 1;
    return ippStsNoErr;
}

} // namespace

extern "C" {

IppStatus ippsRSA_GetSizePublicKey(int modulusBits, int expBits, int *pKeySize)
{
    return two_number_key_size(modulusBits, expBits, pKeySize);
}

IppStatus ippsRSA_InitPublicKey(int modulusBits, int expBits, IppsRSAPublicKeyState *pKey,
                                int keySize)
{
    return two_number_key_init(kRsaPubMagic, modulusBits, expBits, pKey, keySize);
}

IppStatus ippsRSA_SetPublicKey(const IppsBigNumState *pModulus, const IppsBigNumState *pExp,
                               IppsRSAPublicKeyState *pKey)
{
    return two_number_key_set(kRsaPubMagic, pModulus, pExp, pKey, true);
}

IppStatus ippsRSA_GetSizePrivateKeyType1(int modulusBits, int expBits, int *pKeySize)
{
    return two_number_key_size(modulusBits, expBits, pKeySize);
}

IppStatus ippsRSA_InitPrivateKeyType1(int modulusBits, int expBits, IppsRSAPrivateKeyState *pKey,
                                      int keySize)
{
    return two_number_key_init(kRsaPrv1Magic, modulusBits, expBits, pKey, keySize);
}

IppStatus ippsRSA_SetPrivateKeyType1(const IppsBigNumState *pModulus,
                                     const IppsBigNumState *pPrivateExp,
                                     IppsRSAPrivateKeyState *pKey)
{
    return two_number_key_set(kRsaPrv1Magic, pModulus, pPrivateExp, pKey, false);
}

IppStatus ippsRSA_GetSizePrivateKeyType2(int pBits, int qBits, int *pKeySize)
{
    if (pKeySize == nullptr)
        return ippStsNullPtrErr;
    // dP and qInv get p's word count and dQ gets q's. Example: pBits = 1024 and qBits = 1000 give
    // 32 words for every slot.
    if (pBits <= 0 || qBits <= 0 || pBits + qBits > kMaxModulusBits)
        return ippStsSizeErr;
    int wp = words_for_bits(pBits), wq = words_for_bits(qBits);
    int words[5] = {wp, wq, wp, wq, wp};
    *pKeySize = key_size(words, 5);
    return ippStsNoErr;
}

IppStatus ippsRSA_InitPrivateKeyType2(int pBits, int qBits, IppsRSAPrivateKeyState *pKey,
                                      int keySize)
{
    int need = 0;
    IppStatus st = ippsRSA_GetSizePrivateKeyType2(pBits, qBits, &need);
    if (st != ippStsNoErr)
        return st;
    if (pKey == nullptr)
        return ippStsNullPtrErr;
    if (keySize < need)
        return ippStsMemAllocErr;
    int wp = words_for_bits(pBits), wq = words_for_bits(qBits);
    int words[5] = {wp, wq, wp, wq, wp};
    key_init(kRsaPrvMagic, pBits, qBits, words, 5, pKey);
    return ippStsNoErr;
}

IppStatus ippsRSA_SetPrivateKeyType2(const IppsBigNumState *pP, const IppsBigNumState *pQ,
                                     const IppsBigNumState *pDp, const IppsBigNumState *pDq,
                                     const IppsBigNumState *pQinv, IppsRSAPrivateKeyState *pKey)
{
    if (pKey == nullptr)
        return ippStsNullPtrErr;
    if (pKey->magic != kRsaPrvMagic)
        return ippStsContextMatchErr;
    pKey->set = 0;
    const IppsBigNumState *in[5] = {pP, pQ, pDp, pDq, pQinv};
    for (int i = 0; i < 5; i++) {
        IppStatus st = copy_slot(in[i], slot(pKey, i));
        if (st != ippStsNoErr)
            return st;
    }
    int pbits = 0, qbits = 0;
    ippsGetBitSize_BN(slot(pKey, 0), &pbits);
    ippsGetBitSize_BN(slot(pKey, 1), &qbits);
    // Only p and q are checked, for size and oddness. dP, dQ and qInv are accepted once they fit
    // their slots and are not negative.
    if (pbits < 2 || qbits < 2 || (bn_words(slot(pKey, 0))[0] & 1) == 0 ||
        (bn_words(slot(pKey, 1))[0] & 1) == 0)
        return ippStsBadModulusErr;
    pKey->set = 1;
    return ippStsNoErr;
}

IppStatus ippsRSA_GetBufferSizePublicKey(int *pSize, const IppsRSAPublicKeyState *pKey)
{
    if (pSize == nullptr || pKey == nullptr)
        return ippStsNullPtrErr;
    // A ready key is needed because the size comes from the bits given at init: twice the modulus
    // bytes plus 64. Example: 2048 bits give 2 * 256 + 64 = 576.
    if (!pub_ready(pKey))
        return ippStsContextMatchErr;
    *pSize = 2 * ((pKey->bits_a + 7) / 8) + 64;
    return ippStsNoErr;
}

IppStatus ippsRSA_GetBufferSizePrivateKey(int *pSize, const IppsRSAPrivateKeyState *pKey)
{
    if (pSize == nullptr || pKey == nullptr)
        return ippStsNullPtrErr;
    if (!prv_ready(pKey))
        return ippStsContextMatchErr;
    // For a CRT key the modulus bits are taken as pBits + qBits from init, which can exceed the
    // bit length of p*q by one.
    int modulus_bits = pKey->magic == kRsaPrv1Magic ? pKey->bits_a : pKey->bits_a + pKey->bits_b;
    *pSize = 2 * ((modulus_bits + 7) / 8) + 64;
    return ippStsNoErr;
}

IppStatus ippsRSA_Encrypt(const IppsBigNumState *pPtxt, IppsBigNumState *pCtxt,
                          const IppsRSAPublicKeyState *pKey, Ipp8u *pBuffer)
{
    if (pPtxt == nullptr || pCtxt == nullptr || pKey == nullptr || pBuffer == nullptr)
        return ippStsNullPtrErr;
    if (!bn_valid(pPtxt) || !bn_valid(pCtxt) || !pub_ready(pKey))
        return ippStsContextMatchErr;
    bn_ctx_ptr ctx(BN_CTX_new());
    bn_ptr m = bn_get(pPtxt), c(BN_new());
    if (!ctx || !m || !c)
        return ippStsMemAllocErr;
    // The plaintext must already be below n, since it is not reduced, and the result must fit
    // pCtxt's room.
    IppStatus st = rsa_public(m.get(), pKey, c.get(), ctx.get());
    return st != ippStsNoErr ? st : bn_put(c.get(), pCtxt);
}

IppStatus ippsRSA_Decrypt(const IppsBigNumState *pCtxt, IppsBigNumState *pPtxt,
                          const IppsRSAPrivateKeyState *pKey, Ipp8u *pBuffer)
{
    if (pPtxt == nullptr || pCtxt == nullptr || pKey == nullptr || pBuffer == nullptr)
        return ippStsNullPtrErr;
    if (!bn_valid(pPtxt) || !bn_valid(pCtxt) || !prv_ready(pKey))
        return ippStsContextMatchErr;
    bn_ctx_ptr ctx(BN_CTX_new());
    bn_ptr c = bn_get(pCtxt), m(BN_new());
    if (!ctx || !c || !m)
        return ippStsMemAllocErr;
    // The key's kind picks the method: the plain exponent for type 1, the CRT for type 2.
    IppStatus st = rsa_private(c.get(), pKey, m.get(), ctx.get());
    return st != ippStsNoErr ? st : bn_put(m.get(), pPtxt);
}

IppStatus ippsRSAEncrypt_PKCSv15(const Ipp8u *pSrc, int srcLen, Ipp8u *pDst,
                                 const IppsRSAPublicKeyState *pKey, Ipp8u *pBuffer)
{
    if ((pSrc == nullptr && srcLen > 0) || pDst == nullptr || pKey == nullptr || pBuffer == nullptr)
        return ippStsNullPtrErr;
    if (!pub_ready(pKey))
        return ippStsContextMatchErr;
    modulus mod;
    bn_ctx_ptr ctx(BN_CTX_new());
    if (!ctx || !pub_modulus(pKey, mod))
        return ippStsMemAllocErr;
    int k = mod.k;
    // The limit keeps PS at least 8 bytes long. Example: k = 256 allows 245 bytes, giving ps_len =
    // 256 - 3 - 245 = 8.
    if (srcLen < 0 || srcLen > k - 11)
        return ippStsSizeErr;
    // EM = 0x00 || 0x02 || PS (nonzero) || 0x00 || M
    scrub_vector em(static_cast<size_t>(k));
    Ipp8u *e = em.data();
    e[0] = 0x00;
    e[1] = 0x02;
    int ps_len = k - 3 - srcLen;
    if (RAND_bytes(e + 2, ps_len) != 1)
        return ippStsInternalErr;
    // Each zero byte of PS is redrawn on its own until it is nonzero, since a zero there would end
    // the padding early.
    for (int i = 2; i < 2 + ps_len; i++) {
        while (e[i] == 0) {
            if (RAND_bytes(e + i, 1) != 1)
                return ippStsInternalErr;
        }
    }
    e[2 + ps_len] = 0x00;
    if (srcLen > 0)
        std::memcpy(e + 3 + ps_len, pSrc, static_cast<size_t>(srcLen));
    bn_ptr m, c(BN_new());
    // The leading 0x00 keeps the encoded value below 2^(8(k-1)), which is below n, so rsa_public's
    // range check passes.
    IppStatus st = os2ip(e, k, m);
    if (st != ippStsNoErr || !c)
        return st != ippStsNoErr ? st : ippStsMemAllocErr;
    if ((st = rsa_public(m.get(), pKey, c.get(), ctx.get())) != ippStsNoErr)
        return st;
    return i2osp(c.get(), pDst, k);
}

IppStatus ippsRSADecrypt_PKCSv15(const Ipp8u *pSrc, Ipp8u *pDst, int *pDstLen,
                                 const IppsRSAPrivateKeyState *pKey, Ipp8u *pBuffer)
{
    if (pSrc == nullptr || pDst == nullptr || pDstLen == nullptr || pKey == nullptr ||
        pBuffer == nullptr)
        return ippStsNullPtrErr;
    if (!prv_ready(pKey))
        return ippStsContextMatchErr;
    modulus mod;
    bn_ctx_ptr ctx(BN_CTX_new());
    if (!ctx || !prv_modulus(pKey, mod, ctx.get()))
        return ippStsMemAllocErr;
    int k = mod.k;
    if (k < 11)
        return ippStsSizeErr;
    bn_ptr c, m(BN_new());
    // pSrc is read as exactly k bytes, the modulus length.
    IppStatus st = os2ip(pSrc, k, c);
    if (st != ippStsNoErr || !m)
        return st != ippStsNoErr ? st : ippStsMemAllocErr;
    if ((st = rsa_private(c.get(), pKey, m.get(), ctx.get())) != ippStsNoErr)
        return st;
    scrub_vector em(static_cast<size_t>(k));
    Ipp8u *e = em.data();
    if ((st = i2osp(m.get(), e, k)) != ippStsNoErr)
        return st;
    // Checked without branches on the content, so that the time taken says
    // nothing about where the padding failed.
    unsigned good = static_cast<unsigned>(e[0] == 0) & static_cast<unsigned>(e[1] == 2);
    // zero_at takes the index of the first zero from position 2 on, through a mask that is all
    // ones only at that one step; found records whether any zero occurred.
    unsigned found = 0, zero_at = 0;
    for (int i = 2; i < k; i++) {
        unsigned is_zero = static_cast<unsigned>(e[i] == 0);
        unsigned first = is_zero & (found ^ 1u);
        zero_at |= static_cast<unsigned>(i) & (0u - first);
        found |= is_zero;
    }
    // zero_at >= 10 means PS spans at least indices 2 to 9, which is eight bytes. Every padding
    // failure gives the same ippStsUnderRunErr.
    good &= found & static_cast<unsigned>(zero_at >= 10);
    if (!good)
        return ippStsUnderRunErr;
    // Example: k = 256 with the separator at 10 gives 245 message bytes, so pDst must hold up to k
    // - 11 bytes.
    int len = k - static_cast<int>(zero_at) - 1;
    if (len > 0)
        std::memcpy(pDst, e + zero_at + 1, static_cast<size_t>(len));
    *pDstLen = len;
    return ippStsNoErr;
}

IppStatus ippsRSASign_PKCS1v15(const Ipp8u *pMsg, int msgLen, Ipp8u *pSign,
                               const IppsRSAPrivateKeyState *pPrvKey,
                               const IppsRSAPublicKeyState *pPubKey, IppHashAlgId hashAlg,
                               Ipp8u *pBuffer)
{
    const hash_desc *h = nullptr;
    modulus mod;
    bn_ctx_ptr ctx;
    IppStatus st = sign_start(pMsg, msgLen, nullptr, 0, pSign, pPrvKey, pPubKey, hashAlg, pBuffer, &h, mod, ctx);
    if (st != ippStsNoErr)
        return st;
    // k must leave room for the DigestInfo, the 0x00 separator, the leading 0x00 0x01 and at least
    // 8 bytes of 0xff.
    int k = mod.k, t_len = h->prefix_len + h->len;
    if (k < t_len + 11)
        return ippStsSizeErr;
    std::vector<Ipp8u> em(static_cast<size_t>(k));
    if (!pkcs1_v15_encode(h, pMsg, msgLen, em))
        return ippStsInternalErr;
    return sign_em(em.data(), k, k, pSign, pPrvKey, pPubKey, ctx.get());
}

IppStatus ippsRSAVerify_PKCS1v15(const Ipp8u *pMsg, int msgLen, const Ipp8u *pSign,
                                 int *pIsValid, const IppsRSAPublicKeyState *pKey,
                                 IppHashAlgId hashAlg, Ipp8u *pBuffer)
{
    const hash_desc *h = nullptr;
    modulus mod;
    bn_ctx_ptr ctx;
    IppStatus st = verify_start(pMsg, msgLen, pSign, pIsValid, pKey, hashAlg, pBuffer, &h, mod, ctx);
    if (st != ippStsNoErr)
        return st;
    int k = mod.k, t_len = h->prefix_len + h->len;
    if (k < t_len + 11)
        return ippStsSizeErr;
    std::vector<Ipp8u> em(static_cast<size_t>(k)), want(static_cast<size_t>(k));
    // An s at or above n is treated as not a signature of this key and is reported as success with
    // valid 0.
    st = open_signature(pSign, k, pKey, em.data(), k, ctx.get());
    if (st == ippStsOutOfRangeErr)
        return ippStsNoErr; // not a signature of this key
    if (st != ippStsNoErr)
        return st;
    // The expected encoding is rebuilt and compared in full with CRYPTO_memcmp, whose running time
    // does not depend on where the bytes differ.
    if (!pkcs1_v15_encode(h, pMsg, msgLen, want))
        return ippStsInternalErr;
    *pIsValid = CRYPTO_memcmp(em.data(), want.data(), static_cast<size_t>(k)) == 0;
    return ippStsNoErr;
}

IppStatus ippsRSASign_PSS(const Ipp8u *pMsg, int msgLen, const Ipp8u *pSalt, int saltLen,
                          Ipp8u *pSign, const IppsRSAPrivateKeyState *pPrvKey,
                          const IppsRSAPublicKeyState *pPubKey, IppHashAlgId hashAlg,
                          Ipp8u *pBuffer)
{
    const hash_desc *h = nullptr;
    modulus mod;
    bn_ctx_ptr ctx;
    IppStatus st = sign_start(pMsg, msgLen, pSalt, saltLen, pSign, pPrvKey, pPubKey, hashAlg, pBuffer, &h, mod, ctx);
    if (st != ippStsNoErr)
        return st;
    // em_bits is one less than the modulus bits, so EM is always below n. Example: a 2048-bit
    // modulus gives em_bits = 2047 and em_len = 256; a 2049-bit modulus gives em_len = 256 while k
    // = 257.
    int em_bits = mod.bits - 1, em_len = (em_bits + 7) / 8;
    // EM needs room for the hash, the salt, the 0x01 byte and the 0xbc trailer.
    if (em_len < h->len + saltLen + 2)
        return ippStsSizeErr;
    // M' = 0^8 || mHash || salt; H = Hash(M')
    Ipp8u mhash[64], hh[64];
    static const Ipp8u zeros[8] = {0};
    if (!hash_parts(h, {{pMsg, static_cast<size_t>(msgLen)}}, mhash) ||
        !hash_parts(h, {{zeros, 8}, {mhash, static_cast<size_t>(h->len)},
                        {pSalt, static_cast<size_t>(saltLen)}}, hh))
        return ippStsInternalErr;
    // EM = (PS || 0x01 || salt) ^ MGF1(H) || H || 0xbc
    int db_len = em_len - h->len - 1;
    std::vector<Ipp8u> em(static_cast<size_t>(em_len), 0);
    // Example with em_len = 256, SHA-256 and a 32-byte salt: db_len = 223, 0x01 at 190, the salt
    // at 191 to 222, H at 223 to 254 and 0xbc at 255. PS is the zero bytes before 190.
    em[static_cast<size_t>(db_len - saltLen - 1)] = 0x01;
    if (saltLen > 0)
        std::memcpy(&em[static_cast<size_t>(db_len - saltLen)], pSalt, static_cast<size_t>(saltLen));
    if (!mgf1_xor(h, hh, h->len, em.data(), db_len))
        return ippStsInternalErr;
    // Clears the top 8*em_len - em_bits bits: one bit (mask 0x7f) in the 2047-bit example, and
    // none when em_bits is a multiple of 8.
    em[0] &= static_cast<Ipp8u>(0xff >> (8 * em_len - em_bits));
    std::memcpy(&em[static_cast<size_t>(db_len)], hh, static_cast<size_t>(h->len));
    em[static_cast<size_t>(em_len - 1)] = 0xbc;
    // em_len bytes go in but k bytes come out, left-padded with zeros.
    return sign_em(em.data(), em_len, mod.k, pSign, pPrvKey, pPubKey, ctx.get());
}

IppStatus ippsRSAVerify_PSS(const Ipp8u *pMsg, int msgLen, const Ipp8u *pSign, int *pIsValid,
                            const IppsRSAPublicKeyState *pKey, IppHashAlgId hashAlg,
                            Ipp8u *pBuffer)
{
    const hash_desc *h = nullptr;
    modulus mod;
    bn_ctx_ptr ctx;
    IppStatus st = verify_start(pMsg, msgLen, pSign, pIsValid, pKey, hashAlg, pBuffer, &h, mod, ctx);
    if (st != ippStsNoErr)
        return st;
    int em_bits = mod.bits - 1, em_len = (em_bits + 7) / 8;
    // A modulus too small for any encoding with this hash cannot carry a valid signature, so valid
    // stays 0.
    if (em_len < h->len + 2)
        return ippStsNoErr;
    std::vector<Ipp8u> em(static_cast<size_t>(em_len));
    st = open_signature(pSign, mod.k, pKey, em.data(), em_len, ctx.get());
    if (st == ippStsOutOfRangeErr)
        return ippStsNoErr;
    if (st != ippStsNoErr)
        return st;
    // The bits above em_bits must be zero before unmasking. Example: 8*em_len - em_bits = 1 gives
    // top_mask 0x80. When the difference is 0 the mask is not tested.
    Ipp8u top_mask = static_cast<Ipp8u>(0xff << (8 - (8 * em_len - em_bits)));
    if (em[static_cast<size_t>(em_len - 1)] != 0xbc || (8 * em_len - em_bits > 0 && (em[0] & top_mask) != 0))
        return ippStsNoErr;
    int db_len = em_len - h->len - 1;
    // H lies after DB, so unmasking DB in place leaves it intact.
    const Ipp8u *hh = &em[static_cast<size_t>(db_len)];
    if (!mgf1_xor(h, hh, h->len, em.data(), db_len))
        return ippStsInternalErr;
    em[0] &= static_cast<Ipp8u>(0xff >> (8 * em_len - em_bits));
    // DB = 0x00... || 0x01 || salt
    int i = 0;
    // The salt length is not fixed in advance: the salt is whatever follows the first 0x01 after
    // the zero run, so any salt length verifies.
    while (i < db_len && em[static_cast<size_t>(i)] == 0)
        i++;
    if (i == db_len || em[static_cast<size_t>(i)] != 0x01)
        return ippStsNoErr;
    const Ipp8u *salt = &em[static_cast<size_t>(i + 1)];
    size_t salt_len = static_cast<size_t>(db_len - i - 1);
    Ipp8u mhash[64], want[64];
    static const Ipp8u zeros[8] = {0};
    // H' is recomputed from the message and the recovered salt, then compared in time that does
    // not depend on where it differs.
    if (!hash_parts(h, {{pMsg, static_cast<size_t>(msgLen)}}, mhash) ||
        !hash_parts(h, {{zeros, 8}, {mhash, static_cast<size_t>(h->len)}, {salt, salt_len}}, want))
        return ippStsInternalErr;
    *pIsValid = CRYPTO_memcmp(want, hh, static_cast<size_t>(h->len)) == 0;
    return ippStsNoErr;
}

} // extern "C"
