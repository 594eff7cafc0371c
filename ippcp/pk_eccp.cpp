// The SM2 curve of GB/T 32918.5: points in caller memory, arithmetic via
// libcrypto's EC_POINT on one shared, read-only group.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <cstring>
#include <mutex>

#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include "pk_internal.h"

namespace {

// Only 256-bit field elements are accepted; the size and init calls compare feBitSize against this
// value.
constexpr int kFeBits = 256;
constexpr int kFeWords = 8;

// The stored public key: set becomes 1 once ippsECCPSetKeyPair has copied coordinates, each kept
// as 8 words, least significant first.
struct coord_st {
    int32_t set;
    Ipp32u x[kFeWords];
    Ipp32u y[kFeWords];
};

} // namespace

// A point in caller memory: affine coordinates as 8 little-endian words each, or a nonzero
// infinity flag, in which case point_get ignores the coordinates.
struct ipp_eccp_point_st {
    uint32_t magic;
    int32_t infinity;
    Ipp32u x[kFeWords];
    Ipp32u y[kFeWords];
};

// Curve context. std_set is set by ippsECCPSetStd and required by later calls through eccp_ready.
// has_private and has_public show which of d and pub ippsECCPSetKeyPair has filled; signing checks
// has_private and verifying checks has_public.
struct ipp_eccp_st {
    uint32_t magic;
    int32_t std_set;
    int32_t table_bound;
    int32_t has_private;
    int32_t has_public;
    Ipp32u d[kFeWords];
    coord_st pub;
};

using namespace ippcp;

namespace {

// The SM2 group is built once per process, and std::call_once makes concurrent first calls wait
// for that single build. If libcrypto cannot build the group or its precomputation, null is kept
// for every later call. ippsECCPSetStd then reports ippStsInternalErr and eccp_ready reports not
// ready.
const EC_GROUP *sm2_group()
{
    static EC_GROUP *group;
    static std::once_flag once;
    std::call_once(once, [] {
        // The base-point table: multiples of G for the public [u]G + [v]P of
        // verification (secret scalars take the constant-time ladder).
        group = EC_GROUP_new_by_curve_name(NID_sm2);
        if (group != nullptr && !EC_GROUP_precompute_mult(group, nullptr)) {
            EC_GROUP_free(group);
            group = nullptr;
        }
    });
    return group;
}

// Fixed-width words <-> BIGNUM.
bn_ptr words_to_bn(const Ipp32u w[kFeWords])
{
    // Byte i of the number is byte i%4 of word i/4, placed from the end of a big-endian buffer;
    // w[0] 0x11223344 lands as 11 22 33 44 in be[28..31].
    unsigned char be[32];
    for (int i = 0; i < 32; i++)
        be[31 - i] = static_cast<unsigned char>(w[i / 4] >> (8 * (i % 4)));
    bn_ptr v(BN_bin2bn(be, 32, nullptr));
    OPENSSL_cleanse(be, sizeof(be));
    return v;
}

// Fails for a negative value or one of 2^256 or more, because BN_bn2binpad returns -1 when 32
// bytes are too few. w[0] takes the last four big-endian bytes.
bool bn_to_words(const BIGNUM *v, Ipp32u w[kFeWords])
{
    unsigned char be[32];
    if (BN_is_negative(v) || BN_bn2binpad(v, be, 32) != 32)
        return false;
    for (int i = 0; i < kFeWords; i++) {
        const unsigned char *p = be + 28 - 4 * i;
        w[i] = Ipp32u{p[3]} | Ipp32u{p[2]} << 8 | Ipp32u{p[1]} << 16 | Ipp32u{p[0]} << 24;
    }
    OPENSSL_cleanse(be, sizeof(be));
    return true;
}

// EC_POINT_clear_free clears a point's contents as well as freeing it.
struct point_free {
    void operator()(EC_POINT *p) const { EC_POINT_clear_free(p); }
};
using point_ptr = std::unique_ptr<EC_POINT, point_free>;

// The EC_POINT for stored coordinates; ippStsOutOfECErr when they are not a
// point of the curve.
IppStatus point_get(const ipp_eccp_point_st *p, point_ptr &out, BN_CTX *ctx)
{
    const EC_GROUP *g = sm2_group();
    out.reset(EC_POINT_new(g));
    if (!out)
        return ippStsMemAllocErr;
    // A point at infinity needs no coordinates, so the stored words are not read.
    if (p->infinity)
        return EC_POINT_set_to_infinity(g, out.get()) ? ippStsNoErr : ippStsInternalErr;
    bn_ptr x = words_to_bn(p->x), y = words_to_bn(p->y);
    if (!x || !y)
        return ippStsMemAllocErr;
    if (!EC_POINT_set_affine_coordinates(g, out.get(), x.get(), y.get(), ctx))
        return ippStsOutOfECErr;
    return ippStsNoErr;
}

IppStatus point_put(const EC_POINT *pt, ipp_eccp_point_st *p, BN_CTX *ctx)
{
    const EC_GROUP *g = sm2_group();
    // Coordinates are cleared first so an infinity result leaves zeros, matching
    // ippsECCPSetPointAtInfinity.
    std::memset(p->x, 0, sizeof(p->x));
    std::memset(p->y, 0, sizeof(p->y));
    if (EC_POINT_is_at_infinity(g, pt)) {
        p->infinity = 1;
        return ippStsNoErr;
    }
    bn_ptr x(BN_new()), y(BN_new());
    if (!x || !y)
        return ippStsMemAllocErr;
    if (!EC_POINT_get_affine_coordinates(g, pt, x.get(), y.get(), ctx) ||
        !bn_to_words(x.get(), p->x) || !bn_to_words(y.get(), p->y))
        return ippStsInternalErr;
    p->infinity = 0;
    return ippStsNoErr;
}

// A context is ready only after ippsECCPInit and ippsECCPSetStd, and only while the shared group
// exists.
bool eccp_ready(const IppsECCPState *ec)
{
    return ec != nullptr && ec->magic == kEccpMagic && ec->std_set && sm2_group() != nullptr;
}

bool point_valid(const IppsECCPPointState *p)
{
    return p != nullptr && p->magic == kPointMagic;
}

// A scalar of at most 256 bits as a constant-time BIGNUM.
IppStatus scalar_get(const IppsBigNumState *k, bn_ptr &out)
{
    if (!bn_valid(k))
        return ippStsContextMatchErr;
    // Negative scalars are refused; the size limit is left to the callers.
    if (k->sign == IppsBigNumNEG)
        return ippStsOutOfRangeErr;
    out = bn_get(k);
    if (!out)
        return ippStsMemAllocErr;
    // The constant-time flag steers libcrypto onto its constant-time paths where it honours the
    // flag; it is used for private and ephemeral scalars.
    BN_set_flags(out.get(), BN_FLG_CONSTTIME);
    return ippStsNoErr;
}

} // namespace

extern "C" {

IppStatus ippsECCPGetSize(int feBitSize, int *pSize)
{
    if (pSize == nullptr)
        return ippStsNullPtrErr;
    if (feBitSize != kFeBits)
        return ippStsSizeErr;
    *pSize = static_cast<int>(sizeof(IppsECCPState));
    return ippStsNoErr;
}

// Zeroes the whole context, so no standard, key or public point is set; ippsECCPSetStd must follow
// before the other calls accept it.
IppStatus ippsECCPInit(int feBitSize, IppsECCPState *pEC)
{
    if (pEC == nullptr)
        return ippStsNullPtrErr;
    if (feBitSize != kFeBits)
        return ippStsSizeErr;
    std::memset(pEC, 0, sizeof(*pEC));
    pEC->magic = kEccpMagic;
    return ippStsNoErr;
}

// Only IppECCPStdSM2 is accepted, and a failure to build the shared group shows up here.
IppStatus ippsECCPSetStd(int stdCode, IppsECCPState *pEC)
{
    if (pEC == nullptr)
        return ippStsNullPtrErr;
    if (pEC->magic != kEccpMagic)
        return ippStsContextMatchErr;
    if (stdCode != IppECCPStdSM2)
        return ippStsNotSupportedModeErr;
    if (sm2_group() == nullptr)
        return ippStsInternalErr;
    pEC->std_set = 1;
    return ippStsNoErr;
}

IppStatus ippsECCPBindGxyTblStdSM2(IppsECCPState *pEC)
{
    if (pEC == nullptr)
        return ippStsNullPtrErr;
    if (!eccp_ready(pEC))
        return ippStsContextMatchErr;
    pEC->table_bound = 1;
    return ippStsNoErr;
}

IppStatus ippsECCPPointGetSize(int feBitSize, int *pSize)
{
    if (pSize == nullptr)
        return ippStsNullPtrErr;
    if (feBitSize != kFeBits)
        return ippStsSizeErr;
    *pSize = static_cast<int>(sizeof(IppsECCPPointState));
    return ippStsNoErr;
}

// A fresh point is the point at infinity with zero coordinates.
IppStatus ippsECCPPointInit(int feBitSize, IppsECCPPointState *pPoint)
{
    if (pPoint == nullptr)
        return ippStsNullPtrErr;
    if (feBitSize != kFeBits)
        return ippStsSizeErr;
    std::memset(pPoint, 0, sizeof(*pPoint));
    pPoint->magic = kPointMagic;
    pPoint->infinity = 1;
    return ippStsNoErr;
}

// Stores the coordinates without testing that they lie on the curve; non-negative values below
// 2^256 are taken, others give ippStsOutOfRangeErr. The curve test comes later through point_get,
// in ippsECCPCheckPoint or in the arithmetic calls.
IppStatus ippsECCPSetPoint(const IppsBigNumState *pX, const IppsBigNumState *pY,
                           IppsECCPPointState *pPoint, const IppsECCPState *pEC)
{
    if (pX == nullptr || pY == nullptr || pPoint == nullptr || pEC == nullptr)
        return ippStsNullPtrErr;
    if (!bn_valid(pX) || !bn_valid(pY) || !point_valid(pPoint) || !eccp_ready(pEC))
        return ippStsContextMatchErr;
    bn_ptr x = bn_get(pX), y = bn_get(pY);
    if (!x || !y)
        return ippStsMemAllocErr;
    if (!bn_to_words(x.get(), pPoint->x) || !bn_to_words(y.get(), pPoint->y))
        return ippStsOutOfRangeErr;
    pPoint->infinity = 0;
    return ippStsNoErr;
}

IppStatus ippsECCPSetPointAtInfinity(IppsECCPPointState *pPoint, const IppsECCPState *pEC)
{
    if (pPoint == nullptr || pEC == nullptr)
        return ippStsNullPtrErr;
    if (!point_valid(pPoint) || !eccp_ready(pEC))
        return ippStsContextMatchErr;
    std::memset(pPoint->x, 0, sizeof(pPoint->x));
    std::memset(pPoint->y, 0, sizeof(pPoint->y));
    pPoint->infinity = 1;
    return ippStsNoErr;
}

// Either output may be null to skip it. Each coordinate goes through ippsSet_BN as 8 words, so a
// target needs room for 8 words or ippStsLengthErr results, and high zero words are trimmed. A
// point at infinity yields zeros, and pX is already written if pY then fails.
IppStatus ippsECCPGetPoint(IppsBigNumState *pX, IppsBigNumState *pY,
                           const IppsECCPPointState *pPoint, const IppsECCPState *pEC)
{
    if (pPoint == nullptr || pEC == nullptr)
        return ippStsNullPtrErr;
    if (!point_valid(pPoint) || !eccp_ready(pEC))
        return ippStsContextMatchErr;
    if (pX != nullptr) {
        if (!bn_valid(pX))
            return ippStsContextMatchErr;
        IppStatus st = ippsSet_BN(IppsBigNumPOS, kFeWords, pPoint->x, pX);
        if (st != ippStsNoErr)
            return st;
    }
    if (pY != nullptr) {
        if (!bn_valid(pY))
            return ippStsContextMatchErr;
        return ippsSet_BN(IppsBigNumPOS, kFeWords, pPoint->y, pY);
    }
    return ippStsNoErr;
}

// The status reports only call failures; the verdict goes into pResult: at infinity, not valid
// when libcrypto rejects the coordinates, otherwise valid.
IppStatus ippsECCPCheckPoint(const IppsECCPPointState *pPoint, IppECResult *pResult,
                             const IppsECCPState *pEC)
{
    if (pPoint == nullptr || pResult == nullptr || pEC == nullptr)
        return ippStsNullPtrErr;
    if (!point_valid(pPoint) || !eccp_ready(pEC))
        return ippStsContextMatchErr;
    if (pPoint->infinity) {
        *pResult = ippECPointIsAtInfinite;
        return ippStsNoErr;
    }
    bn_ctx_ptr ctx(BN_CTX_new());
    if (!ctx)
        return ippStsMemAllocErr;
    point_ptr pt;
    IppStatus st = point_get(pPoint, pt, ctx.get());
    if (st == ippStsOutOfECErr) {
        *pResult = ippECPointIsNotValid;
        return ippStsNoErr;
    }
    if (st != ippStsNoErr)
        return st;
    *pResult = ippECValid;
    return ippStsNoErr;
}

// Both inputs are read into EC_POINTs before anything is written, so pR may be the same state as
// pP or pQ; the sum is formed in place in p.
IppStatus ippsECCPAddPoint(const IppsECCPPointState *pP, const IppsECCPPointState *pQ,
                           IppsECCPPointState *pR, const IppsECCPState *pEC)
{
    if (pP == nullptr || pQ == nullptr || pR == nullptr || pEC == nullptr)
        return ippStsNullPtrErr;
    if (!point_valid(pP) || !point_valid(pQ) || !point_valid(pR) || !eccp_ready(pEC))
        return ippStsContextMatchErr;
    bn_ctx_ptr ctx(BN_CTX_new());
    if (!ctx)
        return ippStsMemAllocErr;
    point_ptr p, q;
    IppStatus st = point_get(pP, p, ctx.get());
    if (st == ippStsNoErr)
        st = point_get(pQ, q, ctx.get());
    if (st != ippStsNoErr)
        return st;
    if (!EC_POINT_add(sm2_group(), p.get(), p.get(), q.get(), ctx.get()))
        return ippStsInternalErr;
    return point_put(p.get(), pR, ctx.get());
}

// A null pP multiplies the group's generator; otherwise pP is curve-checked first. The scalar is
// passed as given, not reduced mod n, and pR may alias pP because it is written last.
IppStatus ippsECCPMulPointScalar(const IppsECCPPointState *pP, const IppsBigNumState *pK,
                                 IppsECCPPointState *pR, const IppsECCPState *pEC)
{
    if (pK == nullptr || pR == nullptr || pEC == nullptr)
        return ippStsNullPtrErr;
    if ((pP != nullptr && !point_valid(pP)) || !point_valid(pR) || !eccp_ready(pEC))
        return ippStsContextMatchErr;
    bn_ctx_ptr ctx(BN_CTX_new());
    if (!ctx)
        return ippStsMemAllocErr;
    bn_ptr k;
    IppStatus st = scalar_get(pK, k);
    if (st != ippStsNoErr)
        return st;
    const EC_GROUP *g = sm2_group();
    point_ptr r(EC_POINT_new(g)), p;
    if (!r)
        return ippStsMemAllocErr;
    int ok;
    if (pP == nullptr) {
        ok = EC_POINT_mul(g, r.get(), k.get(), nullptr, nullptr, ctx.get());
    } else {
        if ((st = point_get(pP, p, ctx.get())) != ippStsNoErr)
            return st;
        ok = EC_POINT_mul(g, r.get(), nullptr, p.get(), k.get(), ctx.get());
    }
    if (!ok)
        return ippStsInternalErr;
    return point_put(r.get(), pR, ctx.get());
}

// Only regular mode is supported. Either part may be null to leave that half of the key as it was.
// The private scalar must be non-negative and fit 256 bits. The public point is copied without a
// curve test, which ippsECCPVerifySM2 makes later; a point at infinity is refused.
IppStatus ippsECCPSetKeyPair(const IppsBigNumState *pPrivate, const IppsECCPPointState *pPublic,
                             int regular, IppsECCPState *pEC)
{
    if (pEC == nullptr)
        return ippStsNullPtrErr;
    if (!eccp_ready(pEC))
        return ippStsContextMatchErr;
    if (!regular)
        return ippStsNotSupportedModeErr;
    if (pPrivate != nullptr) {
        bn_ptr d;
        IppStatus st = scalar_get(pPrivate, d);
        if (st != ippStsNoErr)
            return st;
        if (!bn_to_words(d.get(), pEC->d))
            return ippStsOutOfRangeErr;
        pEC->has_private = 1;
    }
    if (pPublic != nullptr) {
        if (!point_valid(pPublic))
            return ippStsContextMatchErr;
        if (pPublic->infinity)
            return ippStsOutOfECErr;
        std::memcpy(pEC->pub.x, pPublic->x, sizeof(pEC->pub.x));
        std::memcpy(pEC->pub.y, pPublic->y, sizeof(pEC->pub.y));
        pEC->pub.set = 1;
        pEC->has_public = 1;
    }
    return ippStsNoErr;
}

// Needs a private key in the context. r and s are written only after every check passes, and r is
// written first, so a failure storing s leaves r already updated.
IppStatus ippsECCPSignSM2(const IppsBigNumState *pMsgDigest, const IppsBigNumState *pEphPrivate,
                          IppsBigNumState *pSignR, IppsBigNumState *pSignS, IppsECCPState *pEC)
{
    if (pMsgDigest == nullptr || pEphPrivate == nullptr || pSignR == nullptr ||
        pSignS == nullptr || pEC == nullptr)
        return ippStsNullPtrErr;
    if (!bn_valid(pMsgDigest) || !bn_valid(pSignR) || !bn_valid(pSignS) || !eccp_ready(pEC))
        return ippStsContextMatchErr;
    if (!pEC->has_private)
        return ippStsIncompleteContextErr;
    const EC_GROUP *g = sm2_group();
    const BIGNUM *n = EC_GROUP_get0_order(g);
    bn_ctx_ptr ctx(BN_CTX_new());
    bn_ptr k, e = bn_get(pMsgDigest), d = words_to_bn(pEC->d);
    bn_ptr x1(BN_new()), r(BN_new()), s(BN_new()), t(BN_new()), nm2(BN_new());
    point_ptr kg(EC_POINT_new(g));
    if (!ctx || !e || !d || !x1 || !r || !s || !t || !nm2 || !kg)
        return ippStsMemAllocErr;
    IppStatus st = scalar_get(pEphPrivate, k);
    if (st != ippStsNoErr)
        return st;
    // The next test sets nm2 to n - 1 and rejects d >= n - 1, which is how the upper bound n - 2
    // is enforced.
    BN_set_flags(d.get(), BN_FLG_CONSTTIME);
    // d in [1, n-2] so that 1 + d is invertible; e is at most 256 bits.
    if (BN_is_zero(d.get()) || !BN_sub(nm2.get(), n, BN_value_one()) ||
        BN_cmp(d.get(), nm2.get()) >= 0)
        return ippStsOutOfRangeErr;
    if (BN_is_negative(e.get()) || BN_num_bits(e.get()) > kFeBits)
        return ippStsOutOfRangeErr;
    // An out-of-range k gets the same ephemeral-key status as the later cases r = 0, r + k = n and
    // s = 0.
    if (BN_is_zero(k.get()) || BN_cmp(k.get(), n) >= 0)
        return ippStsEphemeralKeyErr;

    // (x1, y1) = [k]G; r = (e + x1) mod n
    if (!EC_POINT_mul(g, kg.get(), k.get(), nullptr, nullptr, ctx.get()) ||
        !EC_POINT_get_affine_coordinates(g, kg.get(), x1.get(), nullptr, ctx.get()) ||
        !BN_mod_add(r.get(), e.get(), x1.get(), n, ctx.get()))
        return ippStsInternalErr;
    // t = r + k without reduction; r and k are both below n, so r + k equals n exactly when (r +
    // k) mod n is 0, the case rejected next.
    if (!BN_add(t.get(), r.get(), k.get()))
        return ippStsInternalErr;
    if (BN_is_zero(r.get()) || BN_cmp(t.get(), n) == 0)
        return ippStsEphemeralKeyErr;

    // s = (1 + d)^-1 (k - r d) mod n; the inverse by Fermat, in constant time.
    if (!BN_sub(nm2.get(), n, BN_value_one()) || !BN_sub_word(nm2.get(), 1) ||
        !BN_add(t.get(), d.get(), BN_value_one()))
        return ippStsInternalErr;
    // nm2 now holds n - 2 and t holds 1 + d; because the order n is prime, t^(n-2) mod n is the
    // inverse of t. With n = 7 and t = 3, 3^5 = 243 ≡ 5 (mod 7), and 3 * 5 = 15 ≡ 1. Since d is at
    // most n - 2, t lies in [2, n-1] and is never 0.
    BN_set_flags(t.get(), BN_FLG_CONSTTIME);
    if (!BN_mod_exp_mont_consttime(t.get(), t.get(), nm2.get(), n, ctx.get(), nullptr) ||
        !BN_mod_mul(s.get(), r.get(), d.get(), n, ctx.get()) ||
        !BN_mod_sub(s.get(), k.get(), s.get(), n, ctx.get()) ||
        !BN_mod_mul(s.get(), s.get(), t.get(), n, ctx.get()))
        return ippStsInternalErr;
    // s = 0 is rejected with the ephemeral-key status.
    if (BN_is_zero(s.get()))
        return ippStsEphemeralKeyErr;
    if ((st = bn_put(r.get(), pSignR)) != ippStsNoErr)
        return st;
    return bn_put(s.get(), pSignS);
}

// The status reports call failures and bad inputs; the verdict goes into pResult. That verdict
// starts as invalid signature, so each early success return other than the public-key case rejects
// the signature.
IppStatus ippsECCPVerifySM2(const IppsBigNumState *pMsgDigest, const IppsBigNumState *pSignR,
                            const IppsBigNumState *pSignS, IppECResult *pResult,
                            IppsECCPState *pEC)
{
    if (pMsgDigest == nullptr || pSignR == nullptr || pSignS == nullptr || pResult == nullptr ||
        pEC == nullptr)
        return ippStsNullPtrErr;
    if (!bn_valid(pMsgDigest) || !bn_valid(pSignR) || !bn_valid(pSignS) || !eccp_ready(pEC))
        return ippStsContextMatchErr;
    if (!pEC->has_public)
        return ippStsIncompleteContextErr;
    *pResult = ippECInvalidSignature;
    const EC_GROUP *g = sm2_group();
    const BIGNUM *n = EC_GROUP_get0_order(g);
    bn_ctx_ptr ctx(BN_CTX_new());
    bn_ptr e = bn_get(pMsgDigest), r = bn_get(pSignR), s = bn_get(pSignS);
    bn_ptr t(BN_new()), x1(BN_new());
    point_ptr pk, sum(EC_POINT_new(g));
    if (!ctx || !e || !r || !s || !t || !x1 || !sum)
        return ippStsMemAllocErr;
    // The stored public key is copied into a temporary point so point_get can rebuild and
    // curve-check it; coordinates off the curve give ippECInvalidPublicKey with a success status.
    ipp_eccp_point_st pub{kPointMagic, 0, {}, {}};
    std::memcpy(pub.x, pEC->pub.x, sizeof(pub.x));
    std::memcpy(pub.y, pEC->pub.y, sizeof(pub.y));
    IppStatus st = point_get(&pub, pk, ctx.get());
    if (st == ippStsOutOfECErr) {
        *pResult = ippECInvalidPublicKey;
        return ippStsNoErr;
    }
    if (st != ippStsNoErr)
        return st;
    // A negative digest or one over 256 bits is a status error, not a verdict.
    if (BN_is_negative(e.get()) || BN_num_bits(e.get()) > kFeBits)
        return ippStsOutOfRangeErr;
    // r, s in [1, n-1]; t = (r + s) mod n not 0
    if (BN_is_negative(r.get()) || BN_is_zero(r.get()) || BN_cmp(r.get(), n) >= 0 ||
        BN_is_negative(s.get()) || BN_is_zero(s.get()) || BN_cmp(s.get(), n) >= 0)
        return ippStsNoErr;
    // With r and s both in [1, n-1], (r + s) mod n is 0 only when s = n - r.
    if (!BN_mod_add(t.get(), r.get(), s.get(), n, ctx.get()))
        return ippStsInternalErr;
    if (BN_is_zero(t.get()))
        return ippStsNoErr;
    // (x1, y1) = [s]G + [t]P; valid when (e + x1) mod n = r
    if (!EC_POINT_mul(g, sum.get(), s.get(), pk.get(), t.get(), ctx.get()))
        return ippStsInternalErr;
    // A sum at infinity has no x1, so the signature is rejected.
    if (EC_POINT_is_at_infinity(g, sum.get()))
        return ippStsNoErr;
    if (!EC_POINT_get_affine_coordinates(g, sum.get(), x1.get(), nullptr, ctx.get()) ||
        !BN_mod_add(t.get(), e.get(), x1.get(), n, ctx.get()))
        return ippStsInternalErr;
    if (BN_cmp(t.get(), r.get()) == 0)
        *pResult = ippECValid;
    return ippStsNoErr;
}

} // extern "C"
