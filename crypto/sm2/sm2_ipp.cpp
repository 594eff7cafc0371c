// SM2 on the kit: key bytes, Z, signing, verification, encryption and
// decryption (GB/T 32918.2 and .4).
#define OPENSSL_SUPPRESS_DEPRECATED
#include <cstdio>
#include <cstring>
#include <vector>

#include <openssl/ecdsa.h>
#include <openssl/rand.h>

#include "../ext_print.h"
#include "sm2_kit.h"
#include "crypto/sm3/sm3_ipp.h"

extern "C" const char sm2_default_user_id[17] = "1234567812345678";

namespace sm2kit {

// A 32-byte big-endian bound; draw_scalar keeps every drawn scalar strictly below it.
const unsigned char kSm2N[32] = {
    0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0x72, 0x03, 0xdf, 0x6b, 0x21, 0xc6, 0x05, 0x2b, 0x53, 0xbb, 0xf4, 0x09, 0x39, 0xd5, 0x41, 0x23};

// Draws 32 random bytes until they form a value above zero and below kSm2N. memcmp on equal-length
// big-endian arrays orders them as numbers. Gives up after 64 draws or on a failed RAND call,
// leaving k holding the last rejected bytes.
bool draw_scalar(unsigned char k[32])
{
    static const unsigned char zero[32] = {0};
    // k >= n has a chance of about 2^-32 per draw.
    for (int tries = 0; tries < 64; tries++) {
        if (RAND_priv_bytes(k, 32) != 1)
            return false;
        if (std::memcmp(k, zero, 32) != 0 && std::memcmp(k, kSm2N, 32) < 0)
            return true;
    }
    return false;
}

} // namespace sm2kit

using namespace sm2kit;

namespace {

// Curve data of GB/T 32918.5, big-endian, for Z.
const unsigned char kSm2A[32] = {
    0xff, 0xff, 0xff, 0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xfc};
const unsigned char kSm2B[32] = {
    0x28, 0xe9, 0xfa, 0x9e, 0x9d, 0x9f, 0x5e, 0x34, 0x4d, 0x5a, 0x9e, 0x4b, 0xcf, 0x65, 0x09, 0xa7,
    0xf3, 0x97, 0x89, 0xf5, 0x15, 0xab, 0x8f, 0x92, 0xdd, 0xbc, 0xbd, 0x41, 0x4d, 0x94, 0x0e, 0x93};
const unsigned char kSm2Gx[32] = {
    0x32, 0xc4, 0xae, 0x2c, 0x1f, 0x19, 0x81, 0x19, 0x5f, 0x99, 0x04, 0x46, 0x6a, 0x39, 0xc9, 0x94,
    0x8f, 0xe3, 0x0b, 0xbf, 0xf2, 0x66, 0x0b, 0xe1, 0x71, 0x5a, 0x45, 0x89, 0x33, 0x4c, 0x74, 0xc7};
const unsigned char kSm2Gy[32] = {
    0xbc, 0x37, 0x36, 0xa2, 0xf4, 0xf6, 0x77, 0x9c, 0x59, 0xbd, 0xce, 0xe3, 0x6b, 0x69, 0x21, 0x53,
    0xd0, 0xa9, 0x87, 0x7c, 0xc6, 0x2a, 0x47, 0x40, 0x02, 0xdf, 0x32, 0xe5, 0x21, 0x39, 0xf0, 0xa0};

// The same points as 32-bit words, least significant first, for kit numbers.
const Ipp32u kSm2GxWords[8] = {0x334c74c7, 0x715a4589, 0xf2660be1, 0x8fe30bbf,
                               0x6a39c994, 0x5f990446, 0x1f198119, 0x32c4ae2c};
// kSm2GyWords[0] = 0x2139f0a0 is the last four bytes of kSm2Gy, and so on up to the first four.
const Ipp32u kSm2GyWords[8] = {0x2139f0a0, 0x02df32e5, 0xc62a4740, 0xd0a9877c,
                               0x6b692153, 0x59bdcee3, 0xf4f6779c, 0xbc3736a2};

struct sm3_free {
    void operator()(void *s) const { ipp_sm3_free(s); }
};
using sm3_ptr = std::unique_ptr<void, sm3_free>;

struct ecdsa_sig_free {
    void operator()(ECDSA_SIG *s) const { ECDSA_SIG_free(s); }
};
struct ciphertext_free {
    void operator()(SM2_IPP_Ciphertext *c) const { SM2_IPP_Ciphertext_free(c); }
};

// Scoped byte buffer for secrets.
struct secret_bytes {
    std::vector<unsigned char> v;
    explicit secret_bytes(size_t n) : v(n) {}
    // Wipes on every exit, including the early returns of the SM2 routines; the vector starts
    // zero-filled.
    ~secret_bytes() { OPENSSL_cleanse(v.data(), v.size()); }
    unsigned char *data() { return v.data(); }
};

// Takes 64 bytes x || y and sets the point without checking that it lies on the curve. Callers
// that need that check follow with valid_point.
bool load_point(const unsigned char *xy, IppsECCPPointState *pt, IppsECCPState *ec)
{
    auto x = bn(8), y = bn(8);
    return x && y && ippsSetOctString_BN(xy, 32, x.get()) == ippStsNoErr &&
           ippsSetOctString_BN(xy + 32, 32, y.get()) == ippStsNoErr &&
           ippsECCPSetPoint(x.get(), y.get(), pt, ec) == ippStsNoErr;
}

// x || y of a point as 64 big-endian bytes.
bool store_point(const IppsECCPPointState *pt, IppsECCPState *ec, unsigned char xy[64])
{
    auto x = bn(8), y = bn(8);
    return x && y && ippsECCPGetPoint(x.get(), y.get(), pt, ec) == ippStsNoErr &&
           ippsGetOctString_BN(xy, 32, x.get()) == ippStsNoErr &&
           ippsGetOctString_BN(xy + 32, 32, y.get()) == ippStsNoErr;
}

// res starts as not valid, so a failed check call also counts as invalid.
bool valid_point(const IppsECCPPointState *pt, IppsECCPState *ec)
{
    IppECResult res = ippECPointIsNotValid;
    return ippsECCPCheckPoint(pt, &res, ec) == ippStsNoErr && res == ippECValid;
}

// ORs every byte without an early exit, taking the same path whatever the bytes hold. An n of 0
// counts as all zero.
bool all_zero(const unsigned char *p, int n)
{
    unsigned char acc = 0;
    for (int i = 0; i < n; i++)
        acc |= p[i];
    return acc == 0;
}

// C3 = SM3(x2 || M || y2)
bool c3_hash(const unsigned char xy[64], const unsigned char *m, int m_len, unsigned char out[32])
{
    sm3_ptr s(ipp_sm3_new());
    return s && ipp_sm3_init(s.get()) && ipp_sm3_update(s.get(), xy, 32) &&
           ipp_sm3_update(s.get(), m, m_len) && ipp_sm3_update(s.get(), xy + 32, 32) &&
           ipp_sm3_final(s.get(), out);
}

// Refuses negatives and values over 32 bytes; shorter values are left-padded with zeros to 32.
int big_to_32(const BIGNUM *v, unsigned char out[32])
{
    return !BN_is_negative(v) && BN_bn2binpad(v, out, 32) == 32;
}

} // namespace

extern "C" {

// Allocates room for the given number of 32-bit words. When data is given, loads it as a positive
// number, least significant word first. The caller owns the result and frees it with ipp_bn_free.
IppsBigNumState *ipp_bn_new(int words, const Ipp32u *data)
{
    auto p = bn(words);
    if (p && data != nullptr && ippsSet_BN(IppsBigNumPOS, words, data, p.get()) != ippStsNoErr)
        return nullptr;
    return p.release();
}

void ipp_bn_free(IppsBigNumState *b)
{
    if (b == nullptr)
        return;
    // The size is recomputed from the number's own word count, so the whole state is wiped before
    // it is freed.
    int words = 0, size = 0;
    ippsGetSize_BN(b, &words);
    ippsBigNumGetSize(words, &size);
    OPENSSL_clear_free(b, static_cast<size_t>(size));
}

IppsPRNGState *ipp_prng_new(int seed_words)
{
    // At most 16 words, the size of the local seed array. For example, 8 words ask the kit for a
    // 256-bit seed filled with 32 random bytes.
    if (seed_words <= 0 || seed_words > 16)
        return nullptr;
    int size = 0;
    ippsPRNGGetSize(&size);
    auto prng = kit_alloc<IppsPRNGState>(size);
    if (!prng || ippsPRNGInit(32 * seed_words, prng.get()) != ippStsNoErr)
        return nullptr;
    // The seed comes from the crypto library's CSPRNG: a generator seeded
    // from the clock would make every scalar it draws guessable.
    Ipp32u words[16];
    if (RAND_priv_bytes(reinterpret_cast<unsigned char *>(words),
                        static_cast<int>(sizeof(Ipp32u)) * seed_words) != 1)
        return nullptr;
    IppsBigNumState *seed = ipp_bn_new(seed_words, words);
    OPENSSL_cleanse(words, sizeof(words));
    IppStatus st = seed != nullptr ? ippsPRNGSetSeed(seed, prng.get()) : ippStsMemAllocErr;
    // The seed number is wiped and freed whatever the outcome, and the PRNG is freed on any
    // failure.
    ipp_bn_free(seed);
    return st == ippStsNoErr ? prng.release() : nullptr;
}

void ipp_prng_free(IppsPRNGState *prng)
{
    int size = 0;
    ippsPRNGGetSize(&size);
    if (prng != nullptr)
        OPENSSL_clear_free(prng, static_cast<size_t>(size));
}

// Gives -1 with no key, no private scalar, or a scalar longer than 32 bytes. Otherwise gives 32,
// with shorter scalars left-padded with zeros.
int get_prvkey_from_ec_key(const EC_KEY *key, unsigned char out[32])
{
    const BIGNUM *d = key != nullptr ? EC_KEY_get0_private_key(key) : nullptr;
    if (d == nullptr || BN_num_bytes(d) > 32)
        return -1;
    return BN_bn2binpad(d, out, 32);
}

// Returns the bytes written, 65 for an uncompressed point on a 256-bit curve. Gives 0 on null
// input or when the encoding needs more than 65 bytes; callers compare the result with 65.
int get_pubkey_from_point(const EC_GROUP *group, const EC_POINT *point, unsigned char out[65])
{
    if (group == nullptr || point == nullptr)
        return 0;
    return static_cast<int>(
        EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, out, 65, nullptr));
}

int get_pubkey_from_ec_key(const EC_KEY *key, unsigned char out[65])
{
    if (key == nullptr)
        return 0;
    return get_pubkey_from_point(EC_KEY_get0_group(key), EC_KEY_get0_public_key(key), out);
}

// Z = SM3(ENTL || ID || a || b || Gx || Gy || x || y), where ENTL is the ID's length in bits as
// two big-endian bytes. The 8192-byte limit keeps 8 * id_len below 65536. The default 16-byte ID
// gives 128, written 0x00 0x80.
int sm2_compute_z(const unsigned char *id, int id_len, const unsigned char *pub, int pub_len,
                  unsigned char out[32])
{
    const unsigned char *xy = pub_xy(pub, pub_len);
    if (xy == nullptr || id_len < 0 || id_len >= 8192 || (id == nullptr && id_len > 0))
        return 0;
    unsigned entl = 8u * static_cast<unsigned>(id_len);
    unsigned char entl_bytes[2] = {static_cast<unsigned char>(entl >> 8),
                                   static_cast<unsigned char>(entl)};
    sm3_ptr s(ipp_sm3_new());
    if (!s)
        return 0;
    ipp_sm3_init(s.get());
    ipp_sm3_update(s.get(), entl_bytes, 2);
    ipp_sm3_update(s.get(), id, id_len);
    for (const unsigned char *v : {kSm2A, kSm2B, kSm2Gx, kSm2Gy})
        ipp_sm3_update(s.get(), v, 32);
    ipp_sm3_update(s.get(), xy, 64);
    ipp_sm3_final(s.get(), out);
    return 1;
}

// The key stream is SM3(in || ct) for ct = 1, 2, ..., each ct as four big-endian bytes,
// concatenated and cut to out_len. For example, 40 bytes take ct 1 in full and the first 8 bytes
// of ct 2. An out_len of 0 or less writes nothing.
int sm2_kdf(const unsigned char *in, int in_len, unsigned char *out, int out_len)
{
    sm3_ptr s(ipp_sm3_new());
    if (!s)
        return 0;
    unsigned char block[32];
    for (uint32_t ct = 1; out_len > 0; ct++, out += 32, out_len -= 32) {
        unsigned char cnt[4] = {static_cast<unsigned char>(ct >> 24),
                                static_cast<unsigned char>(ct >> 16),
                                static_cast<unsigned char>(ct >> 8), static_cast<unsigned char>(ct)};
        ipp_sm3_init(s.get());
        ipp_sm3_update(s.get(), in, in_len);
        ipp_sm3_update(s.get(), cnt, 4);
        ipp_sm3_final(s.get(), block);
        std::memcpy(out, block, out_len < 32 ? static_cast<size_t>(out_len) : 32);
    }
    OPENSSL_cleanse(block, sizeof(block));
    return 1;
}

// dgst is taken as e directly, at most 32 bytes, and prv as d. On success sig receives the DER
// SEQUENCE of r and s, at most 72 bytes, and *sig_len its length.
int ipp_sm2_sign(const unsigned char *dgst, int dgst_len, unsigned char *sig,
                 unsigned int *sig_len, const unsigned char *prv, int prv_len)
{
    if (dgst == nullptr || dgst_len < 0 || dgst_len > 32 || sig == nullptr || sig_len == nullptr ||
        prv == nullptr || prv_len <= 0 || prv_len > 32) {
        EXT_PRINT("%s", ippcpGetStatusString(ippStsBadArgErr));
        return 0;
    }
    auto e = bn(8), d = bn(8), r = bn(8), s = bn(8), k = bn(8);
    auto ec = sm2_curve();
    std::unique_ptr<ECDSA_SIG, ecdsa_sig_free> rec(ECDSA_SIG_new());
    BIGNUM *rb = BN_new(), *sb = BN_new();
    // From ECDSA_SIG_set0 onward, rb and sb belong to rec; before that they are freed here.
    if (!rec || rb == nullptr || sb == nullptr || !ECDSA_SIG_set0(rec.get(), rb, sb)) {
        BN_free(rb);
        BN_free(sb);
        EXT_PRINT("%s", ippcpGetStatusString(ippStsMemAllocErr));
        return 0;
    }
    if (!e || !d || !r || !s || !k || !ec) {
        EXT_PRINT("%s", ippcpGetStatusString(ippStsMemAllocErr));
        return 0;
    }
    unsigned char kb[32];
    if (!draw_scalar(kb)) {
        EXT_PRINT("RAND_priv_bytes failed");
        return 0;
    }
    // k goes into the kit number, and its byte copy is wiped at once.
    ippsSetOctString_BN(kb, 32, k.get());
    OPENSSL_cleanse(kb, sizeof(kb));
    ippsSetOctString_BN(dgst, dgst_len, e.get());
    ippsSetOctString_BN(prv, prv_len, d.get());
    ippsECCPSetKeyPair(d.get(), nullptr, 1, ec.get());

    IppStatus st = ippsECCPSignSM2(e.get(), k.get(), r.get(), s.get(), ec.get());
    if (st != ippStsNoErr) {
        EXT_PRINT("%s", ippcpGetStatusString(st));
        return 0;
    }
    // r and s pass through fixed 32-byte fields into the BIGNUMs held by rec. i2d then writes the
    // DER form straight into sig.
    unsigned char rs[64];
    ippsGetOctString_BN(rs, 32, r.get());
    ippsGetOctString_BN(rs + 32, 32, s.get());
    BN_bin2bn(rs, 32, rb);
    BN_bin2bn(rs + 32, 32, sb);
    unsigned char *p = sig;
    int len = i2d_ECDSA_SIG(rec.get(), &p);
    if (len <= 0)
        return 0;
    *sig_len = static_cast<unsigned int>(len);
    return 1;
}

int ipp_sm2_verify(const unsigned char *dgst, int dgst_len, const unsigned char *sig, int sig_len,
                   const unsigned char *pub, int pub_len)
{
    const unsigned char *xy = pub_xy(pub, pub_len);
    auto e = bn(8), x = bn(8), y = bn(8), r = bn(8), s = bn(8);
    auto pt = point();
    auto ec = sm2_curve();
    if (!e || !x || !y || !r || !s || !pt || !ec) {
        EXT_PRINT("%s", ippcpGetStatusString(ippStsMemAllocErr));
        return 0;
    }
    const unsigned char *p = sig;
    std::unique_ptr<ECDSA_SIG, ecdsa_sig_free> rec(
        sig != nullptr && sig_len > 0 ? d2i_ECDSA_SIG(nullptr, &p, sig_len) : nullptr);
    // Only the DER form itself: no trailing bytes, no alternative encodings.
    unsigned char *der = nullptr;
    int der_len = rec ? i2d_ECDSA_SIG(rec.get(), &der) : -1;
    // Re-encoding and comparing byte for byte rejects trailing bytes and any non-minimal encoding
    // that d2i accepted.
    bool canonical = der_len == sig_len && std::memcmp(der, sig, static_cast<size_t>(sig_len)) == 0;
    OPENSSL_free(der);
    if (!rec || !canonical) {
        EXT_PRINT("d2i_ECDSA_SIG failed");
        return 0;
    }
    const BIGNUM *rb = nullptr, *sb = nullptr;
    ECDSA_SIG_get0(rec.get(), &rb, &sb);
    // One spare byte each, so a zero r or s, which BN_bn2bin writes as no bytes, still gets a
    // buffer.
    std::vector<unsigned char> rbytes(static_cast<size_t>(BN_num_bytes(rb)) + 1),
        sbytes(static_cast<size_t>(BN_num_bytes(sb)) + 1);
    int rl = BN_bn2bin(rb, rbytes.data()), sl = BN_bn2bin(sb, sbytes.data());

    IppStatus st = ippsSetOctString_BN(rbytes.data(), rl, r.get());
    if (st == ippStsNoErr)
        st = ippsSetOctString_BN(sbytes.data(), sl, s.get());
    if (st == ippStsNoErr)
        st = dgst != nullptr && dgst_len >= 0 ? ippsSetOctString_BN(dgst, dgst_len, e.get())
                                              : ippStsNullPtrErr;
    // No coordinates from pub_xy give a length error.
    if (st == ippStsNoErr && xy == nullptr)
        st = ippStsLengthErr;
    if (st == ippStsNoErr) {
        ippsSetOctString_BN(xy, 32, x.get());
        ippsSetOctString_BN(xy + 32, 32, y.get());
        ippsECCPSetPoint(x.get(), y.get(), pt.get(), ec.get());
        st = ippsECCPSetKeyPair(nullptr, pt.get(), 1, ec.get());
    }
    // res starts as an invalid signature, so only a kit verification that ran and answered valid
    // gives 1. On failure both the status string and the result string are printed.
    IppECResult res = ippECInvalidSignature;
    if (st == ippStsNoErr)
        st = ippsECCPVerifySM2(e.get(), r.get(), s.get(), &res, ec.get());
    if (st == ippStsNoErr && res == ippECValid)
        return 1;
    EXT_PRINT("%s", ippcpGetStatusString(st));
    EXT_PRINT("%s", ippsECCGetResultString(res));
    return 0;
}

// Returns the DER length, or 0. C1 = kG and S = kP, and x2 || y2 of S feeds both the key stream
// and C3; the public point is first checked to lie on the curve. out must hold the DER of two
// 32-byte INTEGERs, a 32-byte C3 and msg_len bytes of C2.
int ipp_sm2_encrypt(const unsigned char *msg, int msg_len, unsigned char *out,
                    const unsigned char *pub, int pub_len)
{
    const unsigned char *xy = pub_xy(pub, pub_len);
    if (xy == nullptr || msg_len < 0 || (msg == nullptr && msg_len > 0) || out == nullptr)
        return 0;
    auto ec = sm2_curve();
    auto k = bn(8), gx = bn(8), gy = bn(8);
    auto g = point(), c1 = point(), p = point(), s = point();
    std::unique_ptr<SM2_IPP_Ciphertext, ciphertext_free> rec(SM2_IPP_Ciphertext_new());
    if (!ec || !k || !gx || !gy || !g || !c1 || !p || !s || !rec)
        return 0;
    // G is built from its word form, least significant word first.
    ippsSet_BN(IppsBigNumPOS, 8, kSm2GxWords, gx.get());
    ippsSet_BN(IppsBigNumPOS, 8, kSm2GyWords, gy.get());
    ippsECCPSetPoint(gx.get(), gy.get(), g.get(), ec.get());
    if (!load_point(xy, p.get(), ec.get()) || !valid_point(p.get(), ec.get()))
        return 0;

    // One spare byte so an empty message still gets a buffer.
    secret_bytes t(static_cast<size_t>(msg_len) + 1), x2y2(64);
    unsigned char c1xy[64], kb[32];
    // A key stream of zeros would leave M in the clear: draw k again.
    for (int tries = 0;; tries++) {
        // At most 16 draws of k; an empty message leaves the loop after the first draw.
        if (tries == 16 || !draw_scalar(kb))
            return 0;
        ippsSetOctString_BN(kb, 32, k.get());
        OPENSSL_cleanse(kb, sizeof(kb));
        if (ippsECCPMulPointScalar(g.get(), k.get(), c1.get(), ec.get()) != ippStsNoErr ||
            ippsECCPMulPointScalar(p.get(), k.get(), s.get(), ec.get()) != ippStsNoErr ||
            !store_point(c1.get(), ec.get(), c1xy) || !store_point(s.get(), ec.get(), x2y2.data()))
            return 0;
        sm2_kdf(x2y2.data(), 64, t.data(), msg_len);
        if (msg_len == 0 || !all_zero(t.data(), msg_len))
            break;
    }
    unsigned char c3[32];
    // C3 is computed over the plaintext before t is XORed with it in place to form C2.
    if (!c3_hash(x2y2.data(), msg, msg_len, c3))
        return 0;
    for (int i = 0; i < msg_len; i++)
        t.data()[i] ^= msg[i];
    // C1x and C1y are stored as INTEGERs, so leading zero bytes are dropped; decryption pads them
    // back with big_to_32.
    if (!BN_bin2bn(c1xy, 32, rec->C1x) || !BN_bin2bn(c1xy + 32, 32, rec->C1y) ||
        !ASN1_OCTET_STRING_set(rec->C3, c3, 32) ||
        !ASN1_OCTET_STRING_set(rec->C2, t.data(), msg_len))
        return 0;
    unsigned char *o = out;
    int len = i2d_SM2_IPP_Ciphertext(rec.get(), &o);
    if (len <= 0) {
        EXT_PRINT("i2d_SM2_IPP_Ciphertext failed");
        return 0;
    }
    return len;
}

// Returns the plaintext length, writing the plaintext to out only after C3 matches. out must hold
// the length of C2. prv is loaded as d and may be at most 32 bytes.
int ipp_sm2_decrypt(const unsigned char *ct, int ct_len, unsigned char *out,
                    const unsigned char *prv, int prv_len)
{
    auto ec = sm2_curve();
    auto x = bn(8), y = bn(8), d = bn(8);
    auto c1 = point(), s = point();
    if (!ec || !x || !y || !d || !c1 || !s || out == nullptr || prv == nullptr || prv_len <= 0 ||
        prv_len > 32)
        return 0;
    const unsigned char *p = ct;
    std::unique_ptr<SM2_IPP_Ciphertext, ciphertext_free> rec(
        ct != nullptr && ct_len > 0 ? d2i_SM2_IPP_Ciphertext(nullptr, &p, ct_len) : nullptr);
    if (!rec) {
        EXT_PRINT("d2i_SM2_IPP_Ciphertext failed");
        return 0;
    }
    // C1 must be a point of the curve other than infinity before d touches it.
    unsigned char c1xy[64];
    if (!big_to_32(rec->C1x, c1xy) || !big_to_32(rec->C1y, c1xy + 32) ||
        !load_point(c1xy, c1.get(), ec.get()) || !valid_point(c1.get(), ec.get())) {
        EXT_PRINT("%s", ippsECCGetResultString(ippECPointIsNotValid));
        return 0;
    }
    int m_len = ASN1_STRING_length(rec->C2);
    const unsigned char *c2 = ASN1_STRING_get0_data(rec->C2);
    secret_bytes x2y2(64), m(static_cast<size_t>(m_len) + 1);
    // S = d * C1, and x2 || y2 of S rebuild the key stream and C3 as in encryption.
    ippsSetOctString_BN(prv, prv_len, d.get());
    if (ippsECCPMulPointScalar(c1.get(), d.get(), s.get(), ec.get()) != ippStsNoErr ||
        !store_point(s.get(), ec.get(), x2y2.data()))
        return 0;
    sm2_kdf(x2y2.data(), 64, m.data(), m_len);
    // A zero key stream is refused, since encryption never produces one for a non-empty message.
    if (m_len > 0 && all_zero(m.data(), m_len)) {
        EXT_PRINT("sm2_kdf gave a zero key stream");
        return 0;
    }
    for (int i = 0; i < m_len; i++)
        m.data()[i] ^= c2[i];
    unsigned char u[32];
    if (!c3_hash(x2y2.data(), m.data(), m_len, u))
        return 0;
    // C3 must be 32 bytes and match in constant time. On a mismatch, m is wiped by secret_bytes
    // and out is left untouched.
    if (ASN1_STRING_length(rec->C3) != 32 ||
        CRYPTO_memcmp(ASN1_STRING_get0_data(rec->C3), u, 32) != 0) {
        EXT_PRINT("memcmp digest failed");
        return 0;
    }
    if (m_len > 0)
        std::memcpy(out, m.data(), static_cast<size_t>(m_len));
    return m_len;
}

} // extern "C"
