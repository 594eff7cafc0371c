// EC_KEY and RSA are the 1.1.1-era key interface the library is built on.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <cctype>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/rsa.h>

#include "pkg/openssl/ossl_ptr.h"
#include "pkg/openssl/pkg.h"

using nubo::bn_ptr;

namespace
{

using ec_key_ptr = nubo::ossl_ptr<EC_KEY, EC_KEY_free>;
using ec_point_ptr = nubo::ossl_ptr<EC_POINT, EC_POINT_free>;
using rsa_ptr = nubo::ossl_ptr<RSA, RSA_free>;
using pkey_ptr = nubo::ossl_ptr<EVP_PKEY, EVP_PKEY_free>;

// Every RSA key built here gets this public exponent; the caller supplies only n and d.
constexpr unsigned long kRsaPublicExponent = 65537;

bool same_text_ignoring_case(const char *a, const char *b)
{
    // The result is true only when both texts end together, so "SM2" does not match "sm2p256v1".
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// An object name of the crypto library, else one of the SM2 curve's names.
int curve_nid(const char *name)
{
    // Short names are tried first, then long names, then the two SM2 spellings in any letter case.
    int nid = OBJ_sn2nid(name);
    if (nid == NID_undef)
        nid = OBJ_ln2nid(name);
    if (nid == NID_undef && (same_text_ignoring_case(name, "SM2") || same_text_ignoring_case(name, "sm2p256v1")))
        nid = NID_sm2;
    return nid;
}

// A point in compressed (L + 1), uncompressed (2L + 1) or bare X || Y (2L) form.
ec_point_ptr decode_point(const EC_GROUP *group, int order_len, const unsigned char *point, int point_len)
{
    ec_point_ptr p(EC_POINT_new(group));
    if (!p)
        return nullptr;
    // For a 32-byte order: 33 bytes starting with 02 or 03 are compressed, 65 bytes starting with
    // 04 are uncompressed, and 64 bytes are read as X then Y.
    bool compressed = point_len == order_len + 1 && (point[0] == 0x02 || point[0] == 0x03);
    bool uncompressed = point_len == 2 * order_len + 1 && point[0] == 0x04;
    if (compressed || uncompressed) {
        if (EC_POINT_oct2point(group, p.get(), point, static_cast<size_t>(point_len), nullptr) != 1)
            return nullptr;
        return p;
    }
    if (point_len != 2 * order_len)
        return nullptr;
    // The bare form has no prefix byte, so each half is read as one big-endian coordinate.
    bn_ptr x(BN_bin2bn(point, order_len, nullptr));
    bn_ptr y(BN_bin2bn(point + order_len, order_len, nullptr));
    if (!x || !y || EC_POINT_set_affine_coordinates(group, p.get(), x.get(), y.get(), nullptr) != 1)
        return nullptr;
    return p;
}

} // namespace

EVP_PKEY *pkg_ec_pkey_new(const char *curve_name, const unsigned char *d, int d_len, const unsigned char *point,
                          int point_len)
{
    if (curve_name == nullptr || (d == nullptr && point == nullptr))
        return nullptr;
    int nid = curve_nid(curve_name);
    if (nid == NID_undef)
        return nullptr;
    ec_key_ptr ec(EC_KEY_new_by_curve_name(nid));
    if (!ec)
        return nullptr;
    // The named-curve flag makes encodings of the key name the curve instead of spelling out its
    // parameters.
    EC_KEY_set_asn1_flag(ec.get(), OPENSSL_EC_NAMED_CURVE);
    const EC_GROUP *group = EC_KEY_get0_group(ec.get());
    // This is the byte length of the group order, rounded up: 256 bits give 32 and 521 bits give
    // 66.
    int order_len = (EC_GROUP_order_bits(group) + 7) / 8;
    if (order_len <= 0)
        return nullptr;

    bn_ptr scalar;
    if (d != nullptr) {
        // The private scalar must be exactly order_len bytes, with leading zeros included.
        if (d_len != order_len)
            return nullptr;
        scalar.reset(BN_bin2bn(d, d_len, nullptr));
        if (!scalar || EC_KEY_set_private_key(ec.get(), scalar.get()) != 1)
            return nullptr;
    }

    ec_point_ptr pub;
    // Without a point, the public key is d times the generator; d is then non-null, because the
    // entry check demands at least one of the two.
    if (point == nullptr) {
        pub.reset(EC_POINT_new(group));
        if (!pub || EC_POINT_mul(group, pub.get(), scalar.get(), nullptr, nullptr, nullptr) != 1)
            return nullptr;
    } else {
        pub = decode_point(group, order_len, point, point_len);
    }
    if (!pub || EC_KEY_set_public_key(ec.get(), pub.get()) != 1)
        return nullptr;

    // set1 takes its own reference to the EC key, so ec is still freed on return.
    pkey_ptr key(EVP_PKEY_new());
    if (!key || EVP_PKEY_set1_EC_KEY(key.get(), ec.get()) != 1)
        return nullptr;
    return key.release();
}

EVP_PKEY *pkg_rsa_pkey_new(const unsigned char *n, int n_len, const unsigned char *d, int d_len)
{
    if (n == nullptr || n_len <= 0)
        return nullptr;
    bn_ptr private_exponent;
    if (d != nullptr) {
        // d must have exactly n's byte length; a null d gives a key with only the public parts.
        if (d_len != n_len)
            return nullptr;
        private_exponent.reset(BN_bin2bn(d, d_len, nullptr));
        if (!private_exponent)
            return nullptr;
    }
    bn_ptr modulus(BN_bin2bn(n, n_len, nullptr));
    bn_ptr exponent(BN_new());
    rsa_ptr rsa(RSA_new());
    if (!modulus || !exponent || !rsa || BN_set_word(exponent.get(), kRsaPublicExponent) != 1)
        return nullptr;
    // If this fails, the numbers still belong to their pointers and are freed on return.
    if (RSA_set0_key(rsa.get(), modulus.get(), exponent.get(), private_exponent.get()) != 1)
        return nullptr;
    // The key owns the numbers now.
    modulus.release();
    exponent.release();
    private_exponent.release();

    pkey_ptr key(EVP_PKEY_new());
    if (!key || EVP_PKEY_set1_RSA(key.get(), rsa.get()) != 1)
        return nullptr;
    // Anything the steps above left on the error queue is dropped on success.
    ERR_clear_error();
    return key.release();
}
