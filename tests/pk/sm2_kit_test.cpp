// SM2 on the kit against the published example of the recommended curve and
// against the stock implementation of the default providers.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/obj_mac.h>

#include "crypto/sm2/sm2_ipp.h"
#include "crypto/sm2/sm2_kit.h"
#include "pk/pk_test_util.h"

using namespace pktest;

namespace {

// The default user id fed into Z; every caller passes its length as 16, so the array's terminating
// zero is never hashed.
const char kId[] = "1234567812345678";

// e = SM3(Z || msg), Z with the default user id.
bytes digest_value(const bytes &pub, const bytes &msg)
{
    unsigned char z[32];
    // The kit derives Z from the id and the public key in whichever form the caller holds it, 65
    // or 64 bytes.
    EXPECT_EQ(sm2_compute_z(reinterpret_cast<const unsigned char *>(kId), 16, pub.data(),
                            static_cast<int>(pub.size()), z),
              1);
    // The hash input is the 32 bytes of Z followed by the message; an empty message leaves a
    // 32-byte input of Z alone.
    bytes in(32 + msg.size());
    std::copy(z, z + 32, in.begin());
    std::copy(msg.begin(), msg.end(), in.begin() + 32);
    return provider_sm3(in);
}

// Signs an already computed digest e with the raw 32-byte private key; the kit writes a DER
// signature and its length, and the buffer is cut to that length.
bytes kit_sign(const bytes &e, const bytes &priv)
{
    bytes sig(SM2_MAX_SIG_LEN);
    unsigned int len = 0;
    EXPECT_EQ(ipp_sm2_sign(e.data(), static_cast<int>(e.size()), sig.data(), &len, priv.data(),
                           static_cast<int>(priv.size())),
              1);
    sig.resize(len);
    return sig;
}

// Returns the kit's status unchanged, so tests can tell an accepted signature (1) from a refused
// one (0).
int kit_verify(const bytes &e, const bytes &sig, const bytes &pub)
{
    return ipp_sm2_verify(e.data(), static_cast<int>(e.size()), sig.data(),
                          static_cast<int>(sig.size()), pub.data(), static_cast<int>(pub.size()));
}

// Unlike the kit helpers, this hashes the message itself. Setting the same 16-byte id through pctx
// makes the provider derive the same Z as digest_value. Any failing step yields an empty
// signature, which callers assert against.
bytes stock_sign(EVP_PKEY *key, const bytes &msg)
{
    md_ptr sm3(EVP_MD_fetch(nullptr, "SM3", nullptr));
    nubo::md_ctx_ptr ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX *pctx = nullptr;
    bytes sig(SM2_MAX_SIG_LEN);
    size_t len = sig.size();
    if (!EVP_DigestSignInit(ctx.get(), &pctx, sm3.get(), nullptr, key) ||
        EVP_PKEY_CTX_set1_id(pctx, kId, 16) <= 0 ||
        !EVP_DigestSign(ctx.get(), sig.data(), &len, msg.data(), msg.size()))
        return {};
    sig.resize(len);
    return sig;
}

// Verifies over the whole message with the same id, so a kit signature passes only if digest_value
// reproduced the provider's e.
bool stock_verify(EVP_PKEY *key, const bytes &msg, const bytes &sig)
{
    md_ptr sm3(EVP_MD_fetch(nullptr, "SM3", nullptr));
    nubo::md_ctx_ptr ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX *pctx = nullptr;
    return EVP_DigestVerifyInit(ctx.get(), &pctx, sm3.get(), nullptr, key) &&
           EVP_PKEY_CTX_set1_id(pctx, kId, 16) > 0 &&
           EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), msg.data(), msg.size()) == 1;
}

bytes kit_encrypt(const bytes &msg, const bytes &pub)
{
    // 160 bytes above the message length leave room for the DER record's point coordinates, the
    // 32-byte check value and the headers; a 48-byte message is expected to need at most 157
    // bytes.
    bytes out(msg.size() + 160);
    int len = ipp_sm2_encrypt(msg.data(), static_cast<int>(msg.size()), out.data(), pub.data(),
                              static_cast<int>(pub.size()));
    // A status of zero or below leaves an empty vector, which is how callers detect a failed
    // encryption.
    out.resize(len > 0 ? static_cast<size_t>(len) : 0);
    return out;
}

int kit_decrypt(const bytes &ct, const bytes &priv, bytes *msg)
{
    // One byte more than the ciphertext keeps the buffer non-empty even for an empty input, and
    // the plaintext never exceeds the ciphertext in length.
    msg->assign(ct.size() + 1, 0);
    int len = ipp_sm2_decrypt(ct.data(), static_cast<int>(ct.size()), msg->data(), priv.data(),
                              static_cast<int>(priv.size()));
    // The returned length doubles as the status: it is 0 for a refused ciphertext and also for a
    // valid encryption of an empty message.
    msg->resize(len > 0 ? static_cast<size_t>(len) : 0);
    return len;
}

class Sm2KitTest : public ::testing::Test {
protected:
    // Each test gets a fresh key from the stock implementation, exported as a raw 32-byte scalar
    // and a 65-byte uncompressed point; later tests drop the first byte to get the 64-byte X || Y
    // form.
    void SetUp() override
    {
        key_ = stock_sm2_key();
        ASSERT_TRUE(key_);
        priv_ = sm2_priv_bytes(key_.get());
        pub_ = sm2_pub_bytes(key_.get());
        ASSERT_EQ(priv_.size(), 32u);
        ASSERT_EQ(pub_.size(), 65u);
    }
    pkey_ptr key_;
    bytes priv_, pub_;
};

} // namespace

// Example of GB/T 32918.5 / GM/T 0003.5 on the recommended curve, user id
// "1234567812345678", message "message digest".
TEST(Sm2KitExample, PublishedKeyAndSignature)
{
    const bytes d = unhex("3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8");
    const bytes k = unhex("59276E27D506861A16680F3AD9C02DCCEF3CC1FA3CDBE4CE6D54B80DEAC1BC21");
    const std::string px = "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020";
    const std::string py = "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13";

    using namespace sm2kit;
    // The kit's own curve and big-number calls recompute the published public key and signature
    // from the published private key and ephemeral scalar, so nothing here depends on a random
    // source.
    auto ec = sm2_curve();
    auto dbn = bn(8), kbn = bn(8), e = bn(8), r = bn(8), s = bn(8), x = bn(8), y = bn(8);
    auto p = point();
    ASSERT_EQ(ippsSetOctString_BN(d.data(), 32, dbn.get()), ippStsNoErr);
    // The scalar multiplication must yield the published public key, that is d times the base
    // point, as the coordinate checks below require.
    ASSERT_EQ(ippsECCPMulPointScalar(nullptr, dbn.get(), p.get(), ec.get()), ippStsNoErr);
    ASSERT_EQ(ippsECCPGetPoint(x.get(), y.get(), p.get(), ec.get()), ippStsNoErr);
    // Every byte starts as 0x04, so byte 0 keeps the uncompressed-point prefix once X and Y
    // overwrite bytes 1 to 32 and 33 to 64.
    bytes xy(65, 0x04);
    ippsGetOctString_BN(&xy[1], 32, x.get());
    ippsGetOctString_BN(&xy[33], 32, y.get());
    EXPECT_EQ(hex(&xy[1], 32), px);
    EXPECT_EQ(hex(&xy[33], 32), py);

    const std::string msg = "message digest";
    bytes ev = digest_value(xy, bytes(msg.begin(), msg.end()));
    ippsSetOctString_BN(ev.data(), 32, e.get());
    ippsSetOctString_BN(k.data(), 32, kbn.get());
    // Only the private half is installed before signing; the fixed k makes r and s deterministic,
    // so they can be compared with the published values.
    ASSERT_EQ(ippsECCPSetKeyPair(dbn.get(), nullptr, 1, ec.get()), ippStsNoErr);
    ASSERT_EQ(ippsECCPSignSM2(e.get(), kbn.get(), r.get(), s.get(), ec.get()), ippStsNoErr);
    unsigned char rs[64];
    ippsGetOctString_BN(rs, 32, r.get());
    ippsGetOctString_BN(rs + 32, 32, s.get());
    EXPECT_EQ(hex(rs, 32), "F5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3");
    EXPECT_EQ(hex(rs + 32, 32), "B1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA");

    // Starts as invalid so that a verify call which never writes the result still fails the check.
    IppECResult res = ippECInvalidSignature;
    // The public point replaces the private key before verifying with the same e, r and s.
    ASSERT_EQ(ippsECCPSetKeyPair(nullptr, p.get(), 1, ec.get()), ippStsNoErr);
    ASSERT_EQ(ippsECCPVerifySM2(e.get(), r.get(), s.get(), &res, ec.get()), ippStsNoErr);
    EXPECT_EQ(res, ippECValid);
}

TEST(Sm2KitExample, UnusableEphemeralScalarsAreRefused)
{
    using namespace sm2kit;
    auto ec = sm2_curve();
    // d and e are both set to 1, small but usable values, so the only thing under test is k.
    auto d = bn(8), e = bn(8), k = bn(8), r = bn(8), s = bn(8);
    const Ipp32u one = 1;
    ippsSet_BN(IppsBigNumPOS, 1, &one, d.get());
    ippsSet_BN(IppsBigNumPOS, 1, &one, e.get());
    ippsECCPSetKeyPair(d.get(), nullptr, 1, ec.get());
    // kSm2N is the group order as 32 big-endian bytes; k = n and, below, k = 0 are both zero
    // modulo n and must be refused with the ephemeral-key status.
    ippsSetOctString_BN(kSm2N, 32, k.get()); // k = n
    EXPECT_EQ(ippsECCPSignSM2(e.get(), k.get(), r.get(), s.get(), ec.get()), ippStsEphemeralKeyErr);
    const Ipp32u zero = 0;
    ippsSet_BN(IppsBigNumPOS, 1, &zero, k.get());
    EXPECT_EQ(ippsECCPSignSM2(e.get(), k.get(), r.get(), s.get(), ec.get()), ippStsEphemeralKeyErr);
}

TEST_F(Sm2KitTest, ZMatchesTheHashOfItsDefinition)
{
    // The reference Z is the provider's SM3 over the byte string that sm2_z_input builds from the
    // key.
    const bytes want = provider_sm3(sm2_z_input(pub_));

    unsigned char z65[32], z64[32], zbad[32], zd[64];
    const auto *id = reinterpret_cast<const unsigned char *>(kId);
    // Both key forms, the 65 bytes led by 0x04 and the bare 64-byte X || Y, must give the same Z.
    ASSERT_EQ(sm2_compute_z(id, 16, pub_.data(), 65, z65), 1);
    ASSERT_EQ(sm2_compute_z(id, 16, pub_.data() + 1, 64, z64), 1);
    EXPECT_EQ(hex(z65, 32), hex(want));
    EXPECT_EQ(hex(z64, 32), hex(want));

    // 65 bytes not led by 0x04: the first 64 are X || Y.
    bytes odd(pub_.begin() + 1, pub_.end());
    // odd is X || Y plus one extra byte, 65 bytes in all; when its first byte is not 0x04 the kit
    // is expected to hash only the first 64 bytes, so the result must equal the Z of odd_head.
    odd.push_back(0x55);
    bytes odd_head(odd.begin(), odd.begin() + 64);
    odd[0] ^= 0; // unchanged first byte (not 0x04 unless X starts so)
    // If X itself begins with 0x04, the 65 bytes would read as a prefixed key, so the case is
    // skipped for that key.
    if (odd[0] != 0x04) {
        unsigned char zodd[32];
        ASSERT_EQ(sm2_compute_z(id, 16, odd.data(), 65, zbad), 1);
        ASSERT_EQ(sm2_compute_z(id, 16, odd_head.data(), 64, zodd), 1);
        EXPECT_EQ(hex(zbad, 32), hex(zodd, 32));
    }

    // The digest form with the provider's SM3 gives the same Z.
    EC_KEY *ec = EVP_PKEY_get1_EC_KEY(key_.get());
    md_ptr sm3(EVP_MD_fetch(nullptr, "SM3", nullptr));
    // zd has room for 64 bytes, but only the first 32 hold the SM3 value compared here.
    ASSERT_EQ(sm2_compute_z_digest(zd, sm3.get(), id, 16, ec), 1);
    EXPECT_EQ(hex(zd, 32), hex(want));
    // An id 8192 bytes long is refused with 0.
    EXPECT_EQ(sm2_compute_z_digest(zd, sm3.get(), id, 8192, ec), 0);
    // Releases the counted reference that get1 returned.
    EC_KEY_free(ec);
}

TEST_F(Sm2KitTest, SignaturesInteroperateWithTheStockImplementation)
{
    // An empty, a short and a 1000-byte message; the size is printed on failure to tell them
    // apart.
    for (const std::string &text : {std::string(), std::string("abc"), std::string(1000, 'q')}) {
        const bytes msg(text.begin(), text.end());
        const bytes e = digest_value(pub_, msg);
        // Kit signatures over e must pass the provider, which hashes the message with the id
        // itself, and provider signatures must pass the kit over the same e.
        const bytes ours = kit_sign(e, priv_);
        EXPECT_TRUE(stock_verify(key_.get(), msg, ours)) << text.size();
        const bytes theirs = stock_sign(key_.get(), msg);
        ASSERT_FALSE(theirs.empty());
        EXPECT_EQ(kit_verify(e, theirs, pub_), 1);
        // The bare 64-byte public key is accepted for verification as well.
        EXPECT_EQ(kit_verify(e, theirs, bytes(pub_.begin() + 1, pub_.end())), 1);
    }
}

TEST_F(Sm2KitTest, TwoSignaturesOfOneDigestDifferAndBothVerify)
{
    const bytes e = digest_value(pub_, {1, 2, 3});
    // Each signing draws a fresh ephemeral scalar, so two signatures of one digest differ while
    // both stay valid.
    const bytes a = kit_sign(e, priv_), b = kit_sign(e, priv_);
    EXPECT_NE(a, b);
    EXPECT_EQ(kit_verify(e, a, pub_), 1);
    EXPECT_EQ(kit_verify(e, b, pub_), 1);
}

TEST_F(Sm2KitTest, ShortRAndSAreMinimalAndVerify)
{
    const bytes e = digest_value(pub_, {9});
    bool seen = false;
    // A DER signature with 32-byte r and s takes 2 + 34 + 34 = 70 bytes, and more when a top bit
    // forces a leading zero. Under 70 means r or s was encoded in 31 bytes or fewer. That happens
    // in roughly two of 256 signatures, so 3000 tries are expected to find one.
    for (int i = 0; i < 3000 && !seen; i++) {
        const bytes sig = kit_sign(e, priv_);
        if (sig.size() < 70) { // one of r, s has a clear top byte
            seen = true;
            EXPECT_EQ(kit_verify(e, sig, pub_), 1);
            // The provider must also accept the shorter minimal encoding, over the one-byte
            // message 9.
            EXPECT_TRUE(stock_verify(key_.get(), {9}, sig));
        }
    }
    EXPECT_TRUE(seen);
}

TEST_F(Sm2KitTest, BadSignaturesFail)
{
    const bytes e = digest_value(pub_, {7});
    const bytes sig = kit_sign(e, priv_);
    bytes other = e;
    // Flipping one bit of e makes the signature a mismatch rather than a malformed one.
    other[5] ^= 1;

    testing::internal::CaptureStderr();
    EXPECT_EQ(kit_verify(other, sig, pub_), 0);
    std::string lines = testing::internal::GetCapturedStderr();
    // The kit reports the mismatch on stderr in exactly two lines, one naming the invalid
    // signature.
    EXPECT_NE(lines.find("Invalid Signature"), std::string::npos) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2);

    bytes trailing = sig;
    trailing.push_back(0);
    // A sequence cut off before its content, a valid signature with a trailing byte, and nothing
    // at all are all refused at the DER decoding step.
    const bytes junk = {0x30, 0x03, 0x02, 0x01};
    for (const bytes &bad : {junk, trailing, bytes{}}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(kit_verify(e, bad, pub_), 0);
        EXPECT_NE(testing::internal::GetCapturedStderr().find("d2i_ECDSA_SIG failed"),
                  std::string::npos);
    }

    // r = 0, s = n and an r of 33 bytes are no signatures.
    BIGNUM *n = BN_bin2bn(sm2kit::kSm2N, 32, nullptr);
    BIGNUM *big = BN_new();
    BN_set_bit(big, 260);
    // which = 0 gives r = 0, s = 1; which = 1 gives r = 1, s = n; which = 2 gives r = 2^260, which
    // needs 33 bytes, with s = 1. Each is well-formed DER, so the kit's range checks, not the
    // decoder, must reject it.
    for (int which = 0; which < 3; which++) {
        ECDSA_SIG *s = ECDSA_SIG_new();
        BIGNUM *r = which == 0 ? BN_new() : BN_dup(which == 1 ? BN_value_one() : big);
        BIGNUM *ss = which == 1 ? BN_dup(n) : BN_dup(BN_value_one());
        // set0 hands r and ss to the signature object, so ECDSA_SIG_free releases all three.
        ECDSA_SIG_set0(s, r, ss);
        unsigned char *der = nullptr;
        int len = i2d_ECDSA_SIG(s, &der);
        testing::internal::CaptureStderr();
        EXPECT_EQ(kit_verify(e, bytes(der, der + len), pub_), 0) << which;
        // The captured text is discarded; capturing only keeps the kit's messages out of the test
        // output.
        testing::internal::GetCapturedStderr();
        OPENSSL_free(der);
        ECDSA_SIG_free(s);
    }
    BN_free(n);
    BN_free(big);

    // A public key that is not a point of the curve.
    bytes off = pub_;
    // Byte 64 is the last byte of Y; with Y altered, the key must be refused even though the
    // signature is genuine.
    off[64] ^= 1;
    testing::internal::CaptureStderr();
    EXPECT_EQ(kit_verify(e, sig, off), 0);
    testing::internal::GetCapturedStderr();
}

TEST_F(Sm2KitTest, CiphertextsInteroperateWithTheStockImplementation)
{
    const bytes msg(48, 0xa5);
    const bytes ct = kit_encrypt(msg, pub_);
    ASSERT_FALSE(ct.empty());
    EXPECT_LE(ct.size(), 157u);
    const unsigned char *p = ct.data();
    // The record is the DER sequence of the C1 coordinates, the 32-byte SM3 check value C3 and the
    // masked text C2, which is as long as the message.
    SM2_IPP_Ciphertext *rec = d2i_SM2_IPP_Ciphertext(nullptr, &p, static_cast<long>(ct.size()));
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(ASN1_STRING_length(rec->C3), 32);
    EXPECT_EQ(ASN1_STRING_length(rec->C2), 48);
    SM2_IPP_Ciphertext_free(rec);
    size_t pt_len = 0;
    // sm2_plaintext_size reads the plaintext length from the length of C2 without decrypting.
    EXPECT_EQ(sm2_plaintext_size(ct.data(), ct.size(), &pt_len), 1);
    EXPECT_EQ(pt_len, 48u);

    // Ours to the stock decryption.
    nubo::pkey_ctx_ptr dctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
    // The stock implementation decrypts the kit's record directly, so both sides agree on the DER
    // layout and the key derivation.
    ASSERT_EQ(EVP_PKEY_decrypt_init(dctx.get()), 1);
    bytes out(ct.size());
    size_t out_len = out.size();
    ASSERT_EQ(EVP_PKEY_decrypt(dctx.get(), out.data(), &out_len, ct.data(), ct.size()), 1);
    out.resize(out_len);
    EXPECT_EQ(out, msg);

    // Theirs to ours.
    for (size_t len : {1u, 31u, 32u, 33u, 48u, 200u}) {
        // The lengths sit on both sides of 32, the SM3 output size, plus a longer one of 200.
        bytes m(len);
        for (size_t i = 0; i < len; i++)
            m[i] = static_cast<unsigned char>(i * 7 + 1);
        nubo::pkey_ctx_ptr ectx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_.get(), nullptr));
        ASSERT_EQ(EVP_PKEY_encrypt_init(ectx.get()), 1);
        size_t clen = 0;
        // The first call, with no output buffer, only reports the ciphertext size.
        ASSERT_EQ(EVP_PKEY_encrypt(ectx.get(), nullptr, &clen, m.data(), m.size()), 1);
        bytes theirs(clen);
        ASSERT_EQ(EVP_PKEY_encrypt(ectx.get(), theirs.data(), &clen, m.data(), m.size()), 1);
        theirs.resize(clen);
        bytes back;
        // kit_decrypt returns the plaintext length, which must equal the length that was
        // encrypted.
        EXPECT_EQ(kit_decrypt(theirs, priv_, &back), static_cast<int>(len));
        EXPECT_EQ(back, m);
    }
}

TEST_F(Sm2KitTest, TamperedCiphertextsFail)
{
    const bytes msg(48, 0x3c);
    const bytes ct = kit_encrypt(msg, pub_);
    const unsigned char *p = ct.data();
    SM2_IPP_Ciphertext *rec = d2i_SM2_IPP_Ciphertext(nullptr, &p, static_cast<long>(ct.size()));
    ASSERT_NE(rec, nullptr);

    // Re-encodes a changed record into DER and releases the buffer that i2d allocated.
    auto encode = [](SM2_IPP_Ciphertext *r) {
        unsigned char *der = nullptr;
        int len = i2d_SM2_IPP_Ciphertext(r, &der);
        bytes out(der, der + len);
        OPENSSL_free(der);
        return out;
    };
    // Each variant names a change to one field and the stderr text the kit must print when it
    // refuses the result.
    struct variant {
        const char *name;
        void (*change)(SM2_IPP_Ciphertext *);
        const char *line;
    };
    // Changes to C2 or C3 must surface at the comparison of the recomputed digest, while changes
    // to C1 must be caught as an invalid point.
    const variant variants[] = {
        {"C2 byte", [](SM2_IPP_Ciphertext *r) { r->C2->data[10] ^= 1; }, "memcmp digest failed"},
        {"C3 byte", [](SM2_IPP_Ciphertext *r) { r->C3->data[0] ^= 0x80; }, "memcmp digest failed"},
        {"C3 31 bytes", [](SM2_IPP_Ciphertext *r) { r->C3->length = 31; }, "memcmp digest failed"},
        {"C3 33 bytes",
         [](SM2_IPP_Ciphertext *r) {
             // C3 grows to 33 bytes by appending a zero byte to its 32.
             unsigned char b[33] = {0};
             std::memcpy(b, r->C3->data, 32);
             ASN1_OCTET_STRING_set(r->C3, b, 33);
         },
         "memcmp digest failed"},
        {"C1 off the curve", [](SM2_IPP_Ciphertext *r) { BN_add_word(r->C1y, 1); }, "Point is not valid"},
        {"C1 = (0, 0)",
         [](SM2_IPP_Ciphertext *r) {
             BN_zero(r->C1x);
             BN_zero(r->C1y);
         },
         "Point is not valid"},
        {"C1x of 33 bytes", [](SM2_IPP_Ciphertext *r) { BN_set_bit(r->C1x, 263); }, "Point is not valid"},
    };
    for (const variant &v : variants) {
        // Each variant starts from a fresh decode of the untouched ciphertext, so earlier changes
        // never carry over.
        const unsigned char *q = ct.data();
        SM2_IPP_Ciphertext *copy = d2i_SM2_IPP_Ciphertext(nullptr, &q, static_cast<long>(ct.size()));
        v.change(copy);
        const bytes bad = encode(copy);
        SM2_IPP_Ciphertext_free(copy);
        bytes out;
        testing::internal::CaptureStderr();
        EXPECT_EQ(kit_decrypt(bad, priv_, &out), 0) << v.name;
        EXPECT_NE(testing::internal::GetCapturedStderr().find(v.line), std::string::npos) << v.name;
    }
    SM2_IPP_Ciphertext_free(rec);

    bytes out;
    testing::internal::CaptureStderr();
    // An empty DER sequence fails at decoding, before any key work.
    EXPECT_EQ(kit_decrypt({0x30, 0x00}, priv_, &out), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("d2i_SM2_IPP_Ciphertext failed"),
              std::string::npos);
    size_t len = 0;
    // The raw message is not a DER record, so the size query fails with 0.
    EXPECT_EQ(sm2_plaintext_size(msg.data(), msg.size(), &len), 0);
}

TEST_F(Sm2KitTest, EmptyMessageEncryptsButReadsAsFailure)
{
    // Encrypting no bytes succeeds and yields a record whose C2 is empty.
    const bytes ct = kit_encrypt({}, pub_);
    ASSERT_FALSE(ct.empty());
    // Starting at 1 shows that the size query really writes 0.
    size_t len = 1;
    EXPECT_EQ(sm2_plaintext_size(ct.data(), ct.size(), &len), 1);
    EXPECT_EQ(len, 0u);
    bytes out;
    // Decryption reports 0, the same value it uses for failure, so an empty plaintext cannot be
    // told from a refused one.
    EXPECT_EQ(kit_decrypt(ct, priv_, &out), 0);
}

TEST_F(Sm2KitTest, EncryptionsOfOneMessageDiffer)
{
    const bytes msg(16, 1);
    // A fresh ephemeral key per encryption makes two ciphertexts of one message differ.
    EXPECT_NE(kit_encrypt(msg, pub_), kit_encrypt(msg, pub_));
}

TEST(Sm2KitHelpers, GeneratorsAreSeededIndependently)
{
    std::set<std::string> seen;
    for (int i = 0; i < 4; i++) {
        // Four generators made one after another must each produce a different 256-bit value, so
        // their seeds do not repeat.
        IppsPRNGState *g = ipp_prng_new(8);
        ASSERT_NE(g, nullptr);
        IppsBigNumState *r = ipp_bn_new(8, nullptr);
        ASSERT_EQ(ippsPRNGen_BN(r, 256, g), ippStsNoErr);
        unsigned char out[32];
        ASSERT_EQ(ippsGetOctString_BN(out, 32, r), ippStsNoErr);
        seen.insert(hex(out, 32));
        ipp_bn_free(r);
        ipp_prng_free(g);
    }
    EXPECT_EQ(seen.size(), 4u);
}

TEST(Sm2KitHelpers, GeneratorOutputFollowsFromTheSeed)
{
    int size = 0;
    ippsPRNGGetSize(&size);
    // Two generator states live in caller buffers sized by ippsPRNGGetSize and get the same seed.
    std::vector<unsigned char> a(static_cast<size_t>(size)), b(static_cast<size_t>(size));
    auto *ga = reinterpret_cast<IppsPRNGState *>(a.data());
    auto *gb = reinterpret_cast<IppsPRNGState *>(b.data());
    const Ipp32u words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    IppsBigNumState *seed = ipp_bn_new(8, words);
    IppsBigNumState *ra = ipp_bn_new(8, nullptr), *rb = ipp_bn_new(8, nullptr);
    ippsPRNGInit(256, ga);
    ippsPRNGInit(256, gb);
    ippsPRNGSetSeed(seed, ga);
    ippsPRNGSetSeed(seed, gb);
    unsigned char oa[32], ob[32], oa2[32];
    ippsPRNGen_BN(ra, 256, ga);
    ippsGetOctString_BN(oa, 32, ra);
    ippsPRNGen_BN(rb, 256, gb);
    ippsGetOctString_BN(ob, 32, rb);
    ippsPRNGen_BN(ra, 256, ga);
    ippsGetOctString_BN(oa2, 32, ra);
    // Equal seeds give equal first outputs, and the second draw from ga differs from its first, so
    // the state advances.
    EXPECT_EQ(hex(oa, 32), hex(ob, 32));
    EXPECT_NE(hex(oa, 32), hex(oa2, 32));
    for (IppsBigNumState *v : {seed, ra, rb})
        ipp_bn_free(v);
}

TEST(Sm2KitHelpers, MontgomeryArithmeticOverTheOrder)
{
    // MontMul(MontForm(a), MontForm(b)) = MontForm(a b mod n), checked with BN.
    int size = 0;
    ASSERT_EQ(ippsMontGetSize(8, &size), ippStsNoErr);
    std::vector<unsigned char> mem(static_cast<size_t>(size));
    auto *mont = reinterpret_cast<IppsMontState *>(mem.data());
    Ipp32u nw[8];
    // The order's big-endian bytes become eight little-endian 32-bit words: word i takes bytes 28
    // − 4i to 31 − 4i, so word 0 holds the lowest four bytes and word 7 the highest.
    for (int i = 0; i < 8; i++) {
        const unsigned char *q = sm2kit::kSm2N + 28 - 4 * i;
        nw[i] = Ipp32u{q[0]} << 24 | Ipp32u{q[1]} << 16 | Ipp32u{q[2]} << 8 | q[3];
    }
    ASSERT_EQ(ippsMontInit(8, mont), ippStsNoErr);
    ASSERT_EQ(ippsMontSet(nw, 8, mont), ippStsNoErr);
    // a = 0x9abcdef012345678 with its low word first, and b = 0x0badcafe.
    const Ipp32u aw[2] = {0x12345678, 0x9abcdef0}, bw[1] = {0x0badcafe};
    IppsBigNumState *a = ipp_bn_new(8, nullptr), *b = ipp_bn_new(8, nullptr);
    IppsBigNumState *am = ipp_bn_new(8, nullptr), *bm = ipp_bn_new(8, nullptr);
    // r gets 16 words so it can hold a full product of two 8-word numbers.
    IppsBigNumState *prod = ipp_bn_new(8, nullptr), *r = ipp_bn_new(16, nullptr);
    ippsSet_BN(IppsBigNumPOS, 2, aw, a);
    ippsSet_BN(IppsBigNumPOS, 1, bw, b);
    ASSERT_EQ(ippsMontForm(a, mont, am), ippStsNoErr);
    ASSERT_EQ(ippsMontForm(b, mont, bm), ippStsNoErr);
    // MontMul of aR and bR gives abR mod n, which must equal the Montgomery form of the plain
    // product from ippsMul_BN.
    ASSERT_EQ(ippsMontMul(am, bm, mont, prod), ippStsNoErr);
    ASSERT_EQ(ippsMul_BN(a, b, r), ippStsNoErr);
    IppsBigNumState *rm = ipp_bn_new(8, nullptr);
    ASSERT_EQ(ippsMontForm(r, mont, rm), ippStsNoErr);
    unsigned char x[32], y[32];
    ippsGetOctString_BN(x, 32, prod);
    ippsGetOctString_BN(y, 32, rm);
    EXPECT_EQ(hex(x, 32), hex(y, 32));
    // a * R mod n by BN: R = 2^256.
    BIGNUM *bn_a = BN_new(), *bn_n = BN_bin2bn(sm2kit::kSm2N, 32, nullptr);
    // The same a, shifted left 256 bits and reduced by n with BN, gives aR mod n for R = 2^256,
    // the base of eight 32-bit words.
    BN_set_word(bn_a, 0x9abcdef012345678ULL);
    BN_lshift(bn_a, bn_a, 256);
    BN_CTX *ctx = BN_CTX_new();
    BN_nnmod(bn_a, bn_a, bn_n, ctx);
    unsigned char want[32];
    BN_bn2binpad(bn_a, want, 32);
    ippsGetOctString_BN(x, 32, am);
    EXPECT_EQ(hex(x, 32), hex(want, 32));
    BN_free(bn_a);
    BN_free(bn_n);
    BN_CTX_free(ctx);
    for (IppsBigNumState *v : {a, b, am, bm, prod, r, rm})
        ipp_bn_free(v);
}
