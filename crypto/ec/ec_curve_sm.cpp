/*
 * Builds the SM9 BN curve as an explicit prime-field group and routes curve lookups by nid. The
 * hex constants are parsed into big numbers, a GFp group is made from p, a and b, and its
 * generator is set with the order and cofactor 1. The group is then tagged with the nid of
 * sm9bn256v1, which exists once the added objects are registered. Every other nid goes to
 * EC_GROUP_new_by_curve_name.
 */
#include "crypto/ec/ec_curve_sm.h"

#include <openssl/bn.h>
#include <openssl/objects.h>

#include "crypto/objects/sm_objects.h"
#include "pkg/openssl/ossl_ptr.h"

namespace {

using group_ptr = nubo::ossl_ptr<EC_GROUP, EC_GROUP_free>;
using point_ptr = nubo::ossl_ptr<EC_POINT, EC_POINT_free>;
using bn_ctx_ptr = nubo::ossl_ptr<BN_CTX, BN_CTX_free>;

struct curve_data {
    const char *p, *a, *b, *x, *y, *order;
};

// GM/T 0044-2016: prime q, a = 0, b = 5, base point P1, order N, cofactor 1.
const curve_data kSm9Curve = {
    "B640000002A3A6F1D603AB4FF58EC74521F2934B1A7AEEDBE56F9B27E351457D",
    "00",
    "05",
    "93DE051D62BF718FF5ED0704487D01D6E1E4086909DC3280E8C4E4817C66DDDD",
    "21FE8DDA4F21E607631065125C395BBC1C1C00CBFA6024350C464CD70A3EA616",
    "B640000002A3A6F1D603AB4FF58EC74449F2934B18EA8BEEE56EE19CD69ECF25",
};

// BN_hex2bn returns the count of hex digits read, so 0 means failure and yields an empty pointer.
// "00" reads as zero, which a = 0 needs.
nubo::bn_ptr bn_from_hex(const char *hex)
{
    BIGNUM *bn = nullptr;
    return nubo::bn_ptr(BN_hex2bn(&bn, hex) > 0 ? bn : nullptr);
}

EC_GROUP *group_from(const curve_data &d, int nid)
{
    // Every value is held by an owning pointer, so each early return frees what was already made.
    bn_ctx_ptr ctx(BN_CTX_new());
    nubo::bn_ptr p = bn_from_hex(d.p), a = bn_from_hex(d.a), b = bn_from_hex(d.b);
    nubo::bn_ptr x = bn_from_hex(d.x), y = bn_from_hex(d.y), order = bn_from_hex(d.order);
    nubo::bn_ptr cofactor(BN_new());
    if (!ctx || !p || !a || !b || !x || !y || !order || !cofactor || BN_set_word(cofactor.get(), 1) != 1)
        return nullptr;
    group_ptr group(EC_GROUP_new_curve_GFp(p.get(), a.get(), b.get(), ctx.get()));
    if (!group)
        return nullptr;
    point_ptr g(EC_POINT_new(group.get()));
    if (!g || EC_POINT_set_affine_coordinates(group.get(), g.get(), x.get(), y.get(), ctx.get()) != 1 ||
        EC_GROUP_set_generator(group.get(), g.get(), order.get(), cofactor.get()) != 1)
        return nullptr;
    // Only names the group; its parameters stay explicit.
    EC_GROUP_set_curve_name(group.get(), nid);
    // Ownership passes to the caller.
    return group.release();
}

int sm9_nid()
{
    // Registers the added objects first, so the short-name lookup can find sm9bn256v1. Otherwise
    // the lookup gives NID_undef.
    sm_objects_add();
    return OBJ_sn2nid("sm9bn256v1");
}

} // namespace

extern "C" EC_GROUP *sm9bn256v1_group_new(void)
{
    int nid = sm9_nid();
    return nid != NID_undef ? group_from(kSm9Curve, nid) : nullptr;
}

extern "C" EC_GROUP *sm_ec_group_new_by_curve_name(int nid)
{
    // The NID_undef check keeps an unregistered SM9 name from matching a caller's NID_undef.
    if (nid != NID_undef && nid == sm9_nid())
        return sm9bn256v1_group_new();
    return EC_GROUP_new_by_curve_name(nid);
}
