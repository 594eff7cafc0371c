// The added objects, the SM9 curve, the signature row, the cipher names and
// the engine's place, as the crypto library's stock lookups see them.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/engine.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include "crypto/ec/ec_curve_sm.h"
#include "crypto/engine/sm_engine.h"
#include "crypto/evp/sm_evp.h"
#include "crypto/sm3/sm3_ipp.h"
#include "ext1_support.h"
#include "pkg/openssl/ossl_ptr.h"

namespace {

// Checks, through the crypto library's ordinary OBJ, EC, EVP and ENGINE lookups, what the system
// registers once start_library has run, which happens once for the whole suite. Every object row
// must answer to its OID, short name and long name. The SM9 and SM2 curves must build and
// validate, and the SM2-with-SM3 signature row must map both ways. Cipher names and OIDs must
// return the system's SM4 records, and the system engine must be the default for SM3 and the SM4
// ciphers.
class Objects : public testing::Test {
protected:
    static void SetUpTestSuite() { start_library(); }
};

// Holds one expected object as its short name, long name and dotted OID text.
struct row {
    const char *sn, *ln, *oid;
};

// Some of these OIDs are already known to the stock library, such as the SM2 curve and the SM4
// ECB/CBC modes. Those rows keep the stock object, so their names here must lead to that same NID.
const row kRows[] = {
    {"SMS1", "sms1", "1.2.156.10197.1.102"},
    {"SM1-ECB", "sm1-ecb", "1.2.156.10197.1.102.1"},
    {"SM1-CBC", "sm1-cbc", "1.2.156.10197.1.102.2"},
    {"SM1-OFB", "sm1-ofb", "1.2.156.10197.1.102.3"},
    {"SM1-CFB", "sm1-cfb", "1.2.156.10197.1.102.4"},
    {"sm2p256v1", "sm2p256v1", "1.2.156.10197.1.301"},
    {"sm2sign", "sm2sign", "1.2.156.10197.1.301.1"},
    {"sm2exchange", "sm2exchange", "1.2.156.10197.1.301.2"},
    {"sm2encrypt", "sm2encrypt", "1.2.156.10197.1.301.3"},
    {"SM2Sign-with-SM3", "sm2sign-with-sm3", "1.2.156.10197.1.501"},
    {"RSASign-with-SM3", "rsasign-with-sm3", "1.2.156.10197.1.504"},
    {"HMAC-SM3", "hmac-sm3", "1.2.156.10197.1.401.2"},
    {"SMS4", "sms4", "1.2.156.10197.1.104"},
    {"SMS4-GCM", "sms4-gcm", "1.2.156.10197.1.104.8"},
    {"SMS4-CCM", "sms4-ccm", "1.2.156.10197.1.104.9"},
    {"sm9bn256v1", "sm9bn256v1", "1.2.156.10197.1.302"},
    {"sm9sign", "sm9sign", "1.2.156.10197.1.302.1"},
    {"sm9keyagreement", "sm9keyagreement", "1.2.156.10197.1.302.2"},
    {"sm9encrypt", "sm9encrypt", "1.2.156.10197.1.302.3"},
    {"pkcs7-data-sm2", "pkcs7-data-sm2", "1.2.156.10197.6.1.4.2.1"},
    {"pkcs7-signedData-sm2", "pkcs7-signed-sm2", "1.2.156.10197.6.1.4.2.2"},
    {"pkcs7-envelopedData-sm2", "pkcs7-enveloped-sm2", "1.2.156.10197.6.1.4.2.3"},
    {"pkcs7-signedAndEnvelopedData-sm2", "pkcs7-signedAndEnveloped-sm2", "1.2.156.10197.6.1.4.2.4"},
    {"SMS4-ECB", "sm4-ecb", "1.2.156.10197.1.104.1"},
    {"SMS4-CBC", "sm4-cbc", "1.2.156.10197.1.104.2"},
};

TEST_F(Objects, EveryRowByOidShortAndLongName)
{
    for (const row &r : kRows) {
        // The dotted OID gives the reference NID. The short name, the long name and the object
        // parsed from the short name (no_name 0 allows names) must all agree with it.
        int nid = OBJ_txt2nid(r.oid);
        ASSERT_NE(nid, NID_undef) << r.oid;
        EXPECT_EQ(OBJ_sn2nid(r.sn), nid) << r.sn;
        EXPECT_EQ(OBJ_ln2nid(r.ln), nid) << r.ln;
        ASN1_OBJECT *by_name = OBJ_txt2obj(r.sn, 0);
        ASSERT_NE(by_name, nullptr) << r.sn;
        EXPECT_EQ(OBJ_obj2nid(by_name), nid);
        ASN1_OBJECT_free(by_name);
    }
    // Rows new to the crypto library carry their own short names.
    EXPECT_STREQ(OBJ_nid2sn(OBJ_txt2nid("1.2.156.10197.1.102")), "SMS1");
    EXPECT_STREQ(OBJ_nid2ln(OBJ_txt2nid("1.2.156.10197.6.1.4.2.2")), "pkcs7-signed-sm2");
    EXPECT_EQ(OBJ_sn2nid("sms1"), NID_undef); // names compare with case
}

// OIDs the stock library already holds lead to its objects, found under the
// system's names as well.
TEST_F(Objects, StockOidsAnswerToTheSystemNames)
{
    // These stock NIDs are reached under the system's names, which are new aliases for objects the
    // stock library already had.
    EXPECT_EQ(OBJ_sn2nid("sm2p256v1"), NID_sm2);
    EXPECT_EQ(OBJ_sn2nid("SMS4-CBC"), NID_sm4_cbc);
    EXPECT_EQ(OBJ_sn2nid("SMS4-ECB"), NID_sm4_ecb);
    EXPECT_EQ(OBJ_sn2nid("RSASign-with-SM3"), NID_sm3WithRSAEncryption);
    EXPECT_EQ(OBJ_sn2nid("SM2Sign-with-SM3"), NID_SM2_with_SM3);
    EXPECT_EQ(OBJ_ln2nid("sm4-cbc"), NID_sm4_cbc);
}

TEST_F(Objects, Sm9CurveIsValidWithCofactorOne)
{
    int nid = OBJ_sn2nid("sm9bn256v1");
    // The group is built through the system's own curve lookup, not EC_GROUP_new_by_curve_name.
    nubo::ossl_ptr<EC_GROUP, EC_GROUP_free> group(sm_ec_group_new_by_curve_name(nid));
    ASSERT_TRUE(group);
    EXPECT_EQ(EC_GROUP_check(group.get(), nullptr), 1); // generator on the curve, of the group's order
    EXPECT_EQ(EC_GROUP_get_curve_name(group.get()), nid);
    EXPECT_EQ(EC_GROUP_get_degree(group.get()), 256);
    EXPECT_EQ(EC_GROUP_get_field_type(group.get()), NID_X9_62_prime_field);
    EXPECT_TRUE(BN_is_one(EC_GROUP_get0_cofactor(group.get())));
    nubo::bn_ptr n(BN_new());
    BIGNUM *raw = n.get();
    // BN_hex2bn fills the existing BIGNUM through raw, so n keeps ownership and frees it.
    ASSERT_GT(BN_hex2bn(&raw, "B640000002A3A6F1D603AB4FF58EC74449F2934B18EA8BEEE56EE19CD69ECF25"), 0);
    EXPECT_EQ(BN_cmp(EC_GROUP_get0_order(group.get()), n.get()), 0);
    // A prime order with cofactor one makes the group cyclic of prime order; 32 is the number of
    // primality-test rounds.
    EXPECT_EQ(BN_is_prime_ex(n.get(), 32, nullptr, nullptr), 1);

    // The SM2 curve comes from the built-in list under its new name.
    nubo::ossl_ptr<EC_GROUP, EC_GROUP_free> sm2(sm_ec_group_new_by_curve_name(OBJ_sn2nid("sm2p256v1")));
    ASSERT_TRUE(sm2);
    EXPECT_EQ(EC_GROUP_check(sm2.get(), nullptr), 1);
}

// The stock row of 1.2.156.10197.1.501 stays: in this crypto library every key
// on the SM2 curve has the SM2 key type, and certificate checks rely on it.
TEST_F(Objects, SignatureRowOfSm2WithSm3)
{
    int dig = NID_undef, pkey = NID_undef, sig = NID_undef;
    // dig and pkey receive the digest and key-type NIDs for the signature NID, and the reverse
    // lookup must return that same signature NID.
    ASSERT_EQ(OBJ_find_sigid_algs(OBJ_sn2nid("SM2Sign-with-SM3"), &dig, &pkey), 1);
    EXPECT_EQ(dig, NID_sm3);
    // The key-type slot holds the SM2 curve object, which is NID_sm2 according to the test above.
    EXPECT_EQ(pkey, OBJ_sn2nid("sm2p256v1"));
    ASSERT_EQ(OBJ_find_sigid_by_algs(&sig, NID_sm3, OBJ_sn2nid("sm2p256v1")), 1);
    EXPECT_EQ(sig, OBJ_sn2nid("SM2Sign-with-SM3"));
    // A stock row is checked alongside, showing the signature table as a whole still answers.
    ASSERT_EQ(OBJ_find_sigid_algs(NID_sha256WithRSAEncryption, &dig, &pkey), 1);
    EXPECT_EQ(dig, NID_sha256);
    EXPECT_EQ(pkey, NID_rsaEncryption);
}

TEST_F(Objects, CipherNamesAndObjects)
{
    const struct {
        const char *name;
        const EVP_CIPHER *record;
    } names[] = {
        {"SM4", sm4_ipp_cbc()},        {"sm4", sm4_ipp_cbc()},        {"SMS4-CBC", sm4_ipp_cbc()},
        {"sm4-cbc", sm4_ipp_cbc()},    {"SM4-CBC", sm4_ipp_cbc()},    {"SMS4-ECB", sm4_ipp_ecb()},
        {"SM4-ECB", sm4_ipp_ecb()},    {"SM4-CFB", sm4_ipp_cfb128()}, {"SM4-OFB", sm4_ipp_ofb()},
        {"SM4-CTR", sm4_ipp_ctr()},    {"SMS4", EVP_sms4()},          {"sms4", EVP_sms4()},
        {"SMS4-GCM", EVP_sms4_gcm()}, {"sms4-gcm", EVP_sms4_gcm()},
    };
    for (const auto &n : names) {
        ASSERT_NE(n.record, nullptr) << n.name;
        EXPECT_EQ(EVP_get_cipherbyname(n.name), n.record) << n.name;
    }
    EXPECT_NE(EVP_sms4(), sm4_ipp_cbc());
    // The SM1 objects are registered as OIDs, but no cipher stands behind them.
    EXPECT_EQ(EVP_get_cipherbyname("SM1-OFB"), nullptr);
    EXPECT_EQ(EVP_get_cipherbyname("SM1-CFB"), nullptr);

    // These OIDs are parsed numerically only (no_name 1). The bare SMS4 OID maps to EVP_sms4, the
    // .2 OID to the SM4-CBC record, and the .8 OID to EVP_sms4_gcm.
    for (const char *oid : {"1.2.156.10197.1.104", "1.2.156.10197.1.104.2", "1.2.156.10197.1.104.8"}) {
        ASN1_OBJECT *obj = OBJ_txt2obj(oid, 1);
        ASSERT_NE(obj, nullptr);
        const EVP_CIPHER *expect = std::string(oid) == "1.2.156.10197.1.104"     ? EVP_sms4()
                                   : std::string(oid) == "1.2.156.10197.1.104.2" ? sm4_ipp_cbc()
                                                                                 : EVP_sms4_gcm();
        EXPECT_EQ(EVP_get_cipherbyobj(obj), expect) << oid;
        ASN1_OBJECT_free(obj);
    }
}

TEST_F(Objects, EngineIsTheDefaultForSm3AndTheSixSm4Records)
{
    // ENGINE_by_id takes a structural reference, released by ENGINE_free. The ENGINE_get_*_engine
    // calls take functional references, each released by ENGINE_finish.
    ENGINE *e = ENGINE_by_id(SM_ENGINE_ID);
    ASSERT_NE(e, nullptr);
    // The NIDs cover five stock SM4 modes plus the SMS4 object.
    for (int nid : {NID_sm4_ecb, NID_sm4_cbc, NID_sm4_cfb128, NID_sm4_ofb128, NID_sm4_ctr, OBJ_sn2nid("SMS4")}) {
        ENGINE *c = ENGINE_get_cipher_engine(nid);
        EXPECT_EQ(c, e) << nid;
        ENGINE_finish(c);
    }
    EXPECT_EQ(ENGINE_get_cipher(e, OBJ_sn2nid("SMS4")), EVP_sms4());
    ENGINE *d = ENGINE_get_digest_engine(NID_sm3);
    EXPECT_EQ(d, e);
    EXPECT_EQ(ENGINE_get_digest(e, NID_sm3), sm3_ipp_md());
    ENGINE_finish(d);
    ENGINE_free(e);
}

} // namespace
