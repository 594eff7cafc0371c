// Control of the EC key encoding for SM2: the algorithm identifiers that
// PKCS#7 and CMS write for SM2 signers and recipients, and the default digest.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/cms.h>
#include <openssl/ec.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "ec_ameth.h"

namespace {

// sm2sign and sm2encrypt under the SM2 curve's arc.
const char kSm2SignOid[] = "1.2.156.10197.1.301.1";
const char kSm2EncryptOid[] = "1.2.156.10197.1.301.3";
const char kSm2WithSm3Oid[] = "1.2.156.10197.1.501";

// The signature algorithm for the signer's digest and key type; NID_undef
// when the digest is absent, unknown or has no row with the key type.
int signature_nid(const X509_ALGOR *dig, const EVP_PKEY *pkey)
{
    // A missing digest algorithm gives NID_undef, which both sign cases turn into -1.
    if (dig == nullptr)
        return NID_undef;
    const ASN1_OBJECT *obj = nullptr;
    X509_ALGOR_get0(&obj, nullptr, nullptr, dig);
    // OBJ_find_sigid_by_algs maps the pair of digest nid and key type to a signature nid; SHA-256
    // with an EC key, for example, gives ecdsa-with-SHA256. A pair with no row fails.
    int md_nid = OBJ_obj2nid(obj);
    int sig_nid = NID_undef;
    if (md_nid == NID_undef || !OBJ_find_sigid_by_algs(&sig_nid, md_nid, EVP_PKEY_get_id(pkey)))
        return NID_undef;
    return sig_nid;
}

// Compares encodings, matching the nid's object against one built from the dotted OID.
bool is_sm2_with_sm3(int nid)
{
    // The second argument 1 accepts only the numeric form. The built object is freed before
    // returning.
    ASN1_OBJECT *want = OBJ_txt2obj(kSm2WithSm3Oid, 1);
    bool same = want != nullptr && OBJ_cmp(want, OBJ_nid2obj(nid)) == 0;
    ASN1_OBJECT_free(want);
    return same;
}

// Sets alg to the OID with an explicit NULL parameter. On success X509_ALGOR_set0 takes obj; on
// failure obj is freed here and 0 is returned.
int set_algorithm(X509_ALGOR *alg, const char *oid)
{
    ASN1_OBJECT *obj = OBJ_txt2obj(oid, 1);
    if (obj == nullptr || !X509_ALGOR_set0(alg, obj, V_ASN1_NULL, nullptr)) {
        ASN1_OBJECT_free(obj);
        return 0;
    }
    return 1;
}

int tls_point_set(EVP_PKEY *pkey, const unsigned char *p, long len)
{
    // The const_cast is needed because EC_KEY_oct2key writes the parsed point into the key held by
    // pkey.
    EC_KEY *ec = const_cast<EC_KEY *>(EVP_PKEY_get0_EC_KEY(pkey));
    // Non-positive lengths fail before any parsing.
    return ec != nullptr && len > 0 && EC_KEY_oct2key(ec, p, static_cast<size_t>(len), nullptr);
}

int tls_point_get(EVP_PKEY *pkey, unsigned char **out)
{
    const EC_KEY *ec = EVP_PKEY_get0_EC_KEY(pkey);
    if (ec == nullptr)
        return 0;
    // Allocates *out for the caller and returns its length. A missing EC key gives 0.
    return static_cast<int>(EC_KEY_key2buf(ec, POINT_CONVERSION_UNCOMPRESSED, out, nullptr));
}

} // namespace

extern "C" int ec_pkey_ctrl(EVP_PKEY *pkey, int op, long num, void *data)
{
    switch (op) {
    case ASN1_PKEY_CTRL_PKCS7_SIGN: {
        // Only num 0 rewrites the signer's algorithm. Any other num is accepted unchanged with 1.
        if (num != 0)
            return 1;
        X509_ALGOR *dig = nullptr, *alg = nullptr;
        PKCS7_SIGNER_INFO_get0_algs(static_cast<PKCS7_SIGNER_INFO *>(data), nullptr, &dig, &alg);
        int sig_nid = signature_nid(dig, pkey);
        if (sig_nid == NID_undef)
            return -1;
        // SM2-with-SM3 signers get the sm2sign OID with a NULL parameter. Every other pair gets
        // its signature nid with the parameter absent.
        if (is_sm2_with_sm3(sig_nid))
            return set_algorithm(alg, kSm2SignOid);
        return X509_ALGOR_set0(alg, OBJ_nid2obj(sig_nid), V_ASN1_UNDEF, nullptr);
    }
    case ASN1_PKEY_CTRL_PKCS7_ENCRYPT: {
        if (num != 0)
            return 1;
        X509_ALGOR *alg = nullptr;
        PKCS7_RECIP_INFO_get0_alg(static_cast<PKCS7_RECIP_INFO *>(data), &alg);
        // A recipient with no algorithm to set counts as success. Otherwise the algorithm becomes
        // sm2encrypt with a NULL parameter.
        return alg == nullptr || set_algorithm(alg, kSm2EncryptOid);
    }
    case ASN1_PKEY_CTRL_DEFAULT_MD_NID:
        *static_cast<int *>(data) = EVP_PKEY_get_id(pkey) == NID_sm2 ? NID_sm3 : NID_sha256;
        return 1;
    case ASN1_PKEY_CTRL_CMS_SIGN: {
        if (num != 0)
            return 1;
        X509_ALGOR *dig = nullptr, *alg = nullptr;
        CMS_SignerInfo_get0_algs(static_cast<CMS_SignerInfo *>(data), nullptr, nullptr, &dig, &alg);
        int sig_nid = signature_nid(dig, pkey);
        if (sig_nid == NID_undef)
            return -1;
        // Unlike the PKCS#7 case, CMS gets the signature nid as found, with no sm2sign
        // substitution.
        return X509_ALGOR_set0(alg, OBJ_nid2obj(sig_nid), V_ASN1_UNDEF, nullptr);
    }
    case ASN1_PKEY_CTRL_CMS_RI_TYPE:
        *static_cast<int *>(data) = CMS_RECIPINFO_AGREE;
        return 1;
    case ASN1_PKEY_CTRL_SET1_TLS_ENCPT:
        return tls_point_set(pkey, static_cast<const unsigned char *>(data), num);
    case ASN1_PKEY_CTRL_GET1_TLS_ENCPT:
        return tls_point_get(pkey, static_cast<unsigned char **>(data));
    // -2 is the library's answer for a control the method does not handle.
    default:
        // The ECDH set-up of CMS enveloping is the crypto library's own.
        return -2;
    }
}
