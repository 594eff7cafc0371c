// SM2 and RSA through the crypto library's generic calls with the system's
// methods in place, checked against the openssl tool, which never loads them.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>

#include <cstring>

#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>
#include <openssl/pem.h>
#include <openssl/pkcs7.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "crypto/ec/ec_ameth.h"
#include "crypto/pkey_meths.h"
#include "crypto/sm2/sm2_ipp.h"
#include "pk/pk_test_util.h"

using namespace pktest;

namespace {

// Given to the openssl tool so it signs and verifies with the same SM2 user id the engine uses.
const std::string kDistId = "-sigopt distid:1234567812345678";

// Reads a PEM private or public key and gives an empty pointer when parsing fails.
pkey_ptr read_key(const std::string &path, bool priv)
{
    BIO *b = BIO_new_file(path.c_str(), "r");
    EVP_PKEY *k = priv ? PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr)
                       : PEM_read_bio_PUBKEY(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    return pkey_ptr(k);
}

// A key object made from an EC key, as the security library makes its SM2
// keys (a PEM-decoded SM2 key of this OpenSSL has no legacy type and never
// reaches a method of an engine).
pkey_ptr legacy_sm2(EVP_PKEY *decoded, bool priv)
{
    // Rebuilds the key from the raw public point and, for a private key, the private scalar, on an
    // EC key of the SM2 curve; that gives the legacy key type that reaches the system's method.
    const bytes pub = sm2_pub_bytes(decoded);
    EC_KEY *ec = EC_KEY_new_by_curve_name(NID_sm2);
    bool ok = ec != nullptr && EC_KEY_oct2key(ec, pub.data(), pub.size(), nullptr) == 1;
    if (ok && priv) {
        const bytes d = sm2_priv_bytes(decoded);
        BIGNUM *bn = BN_bin2bn(d.data(), static_cast<int>(d.size()), nullptr);
        ok = bn != nullptr && EC_KEY_set_private_key(ec, bn) == 1;
        // Clears the copied scalar as it frees it.
        BN_clear_free(bn);
    }
    pkey_ptr k(EVP_PKEY_new());
    // Any failed step gives an empty pointer. The local EC_KEY reference is released either way,
    // since set1 takes its own.
    if (!ok || !k || EVP_PKEY_set1_EC_KEY(k.get(), ec) != 1)
        k.reset();
    EC_KEY_free(ec);
    return k;
}

// A new random key on the given curve, wrapped as a legacy EC key object; empty on any failure.
pkey_ptr legacy_ec_keygen(int nid)
{
    EC_KEY *ec = EC_KEY_new_by_curve_name(nid);
    pkey_ptr k(EVP_PKEY_new());
    if (ec == nullptr || !EC_KEY_generate_key(ec) || !k || EVP_PKEY_set1_EC_KEY(k.get(), ec) != 1)
        k.reset();
    EC_KEY_free(ec);
    return k;
}

using x509_ptr = nubo::ossl_ptr<X509, X509_free>;

x509_ptr read_cert(const std::string &path)
{
    BIO *b = BIO_new_file(path.c_str(), "r");
    X509 *c = PEM_read_bio_X509(b, nullptr, nullptr, nullptr);
    BIO_free(b);
    return x509_ptr(c);
}

// Asks the size, then signs into a 512-byte buffer; any failure, or a size over 512, returns an
// empty vector for tests to check. rsa_pad 0 leaves the key's default padding.
bytes digest_sign(EVP_PKEY *key, const char *md, const bytes &msg, int rsa_pad = 0)
{
    nubo::md_ctx_ptr ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX *pctx = nullptr;
    bytes sig(512);
    size_t len = 0;
    if (EVP_DigestSignInit(ctx.get(), &pctx, EVP_get_digestbyname(md), nullptr, key) != 1 ||
        (rsa_pad != 0 && EVP_PKEY_CTX_set_rsa_padding(pctx, rsa_pad) != 1) ||
        EVP_DigestSign(ctx.get(), nullptr, &len, msg.data(), msg.size()) != 1 || len > sig.size() ||
        EVP_DigestSign(ctx.get(), sig.data(), &len, msg.data(), msg.size()) != 1)
        return {};
    sig.resize(len);
    return sig;
}

// Streaming verification, as the security library does it.
int digest_verify(EVP_PKEY *key, const char *md, const bytes &msg, const bytes &sig)
{
    // Feeds the message in two updates split at half its length (3 bytes go as 1 then 2). Gives -1
    // when a setup step fails, otherwise the final result: 1 for a match, 0 for a mismatch.
    nubo::md_ctx_ptr ctx(EVP_MD_CTX_new());
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_get_digestbyname(md), nullptr, key) != 1)
        return -1;
    size_t half = msg.size() / 2;
    if (EVP_DigestVerifyUpdate(ctx.get(), msg.data(), half) != 1 ||
        EVP_DigestVerifyUpdate(ctx.get(), msg.data() + half, msg.size() - half) != 1)
        return -1;
    return EVP_DigestVerifyFinal(ctx.get(), sig.data(), sig.size());
}

// query receives the size the first call reports; the ciphertext that follows may be shorter, and
// out is cut to its real length.
bytes pkey_encrypt(EVP_PKEY *key, const bytes &msg, int rsa_pad = 0, size_t *query = nullptr)
{
    nubo::pkey_ctx_ptr ctx(EVP_PKEY_CTX_new(key, nullptr));
    size_t len = 0;
    if (EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
        (rsa_pad != 0 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), rsa_pad) != 1) ||
        EVP_PKEY_encrypt(ctx.get(), nullptr, &len, msg.data(), msg.size()) != 1)
        return {};
    if (query != nullptr)
        *query = len;
    bytes out(len);
    if (EVP_PKEY_encrypt(ctx.get(), out.data(), &len, msg.data(), msg.size()) != 1)
        return {};
    out.resize(len);
    return out;
}

// Same size-then-decrypt pattern as pkey_encrypt; any failure gives an empty vector.
bytes pkey_decrypt(EVP_PKEY *key, const bytes &ct, int rsa_pad = 0)
{
    nubo::pkey_ctx_ptr ctx(EVP_PKEY_CTX_new(key, nullptr));
    size_t len = 0;
    if (EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        (rsa_pad != 0 && EVP_PKEY_CTX_set_rsa_padding(ctx.get(), rsa_pad) != 1) ||
        EVP_PKEY_decrypt(ctx.get(), nullptr, &len, ct.data(), ct.size()) != 1)
        return {};
    bytes out(len);
    if (EVP_PKEY_decrypt(ctx.get(), out.data(), &len, ct.data(), ct.size()) != 1)
        return {};
    out.resize(len);
    return out;
}

class Sm2EngineTest : public ::testing::Test {
protected:
    // The tool makes one SM2 key pair per suite; the folder lives on the heap so it can be static
    // and is deleted in TearDownTestSuite.
    static void SetUpTestSuite()
    {
        dir_ = new temp_dir;
        ASSERT_EQ(run("openssl genpkey -algorithm SM2 -out " + dir_->path("key.pem") +
                      " && openssl pkey -in " + dir_->path("key.pem") + " -pubout -out " +
                      dir_->path("pub.pem")),
                  0);
    }
    static void TearDownTestSuite() { delete dir_; }
    void SetUp() override
    {
        // Each test rebuilds both keys in the legacy form from the suite's PEM files.
        key_ = legacy_sm2(read_key(dir_->path("key.pem"), true).get(), true);
        pub_ = legacy_sm2(read_key(dir_->path("pub.pem"), false).get(), false);
        ASSERT_TRUE(key_ && pub_);
    }
    static std::string path(const std::string &n) { return dir_->path(n); }

    static temp_dir *dir_;
    pkey_ptr key_, pub_;
};

temp_dir *Sm2EngineTest::dir_;

} // namespace

TEST_F(Sm2EngineTest, KeysReachTheSystemsMethod)
{
    nubo::pkey_ctx_ptr ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
    ASSERT_TRUE(ctx);
    EXPECT_EQ(EVP_PKEY_get_id(key_.get()), EVP_PKEY_SM2);
    // Only the system's SM2 method answers a decryption size query of
    // bytes that are no ciphertext with -1.
    ASSERT_EQ(EVP_PKEY_decrypt_init(ctx.get()), 1);
    size_t len = 0;
    const bytes junk = {1, 2, 3};
    EXPECT_EQ(EVP_PKEY_decrypt(ctx.get(), nullptr, &len, junk.data(), junk.size()), -1);
    // Clears the expected error so it cannot show up in a later check.
    ERR_clear_error();
}

TEST_F(Sm2EngineTest, CertificateKeysReachTheSystemsMethod)
{
    // The server's encryption key comes from its certificate.
    ASSERT_EQ(run("openssl req -x509 -new -key " + path("key.pem") + " -sm3 " + kDistId +
                  " -subj /CN=enc -days 30 -out " + path("enc.pem")),
              0);
    // The certificate comes from the tool, signed with SM3 and the default id; the key under test
    // is the one read out of it.
    x509_ptr cert = read_cert(path("enc.pem"));
    ASSERT_TRUE(cert);
    EVP_PKEY *pub = X509_get0_pubkey(cert.get());
    ASSERT_NE(pub, nullptr);
    EXPECT_EQ(EVP_PKEY_get_id(pub), EVP_PKEY_SM2);
    nubo::pkey_ctx_ptr ctx(EVP_PKEY_CTX_new(pub, nullptr));
    ASSERT_EQ(EVP_PKEY_decrypt_init(ctx.get()), 1);
    size_t len = 0;
    const bytes junk = {1, 2, 3};
    EXPECT_EQ(EVP_PKEY_decrypt(ctx.get(), nullptr, &len, junk.data(), junk.size()), -1);
    ERR_clear_error();

    const bytes pms(48, 0x42);
    // 48 bytes, the pre-master key size of the exchange.
    const bytes ct = pkey_encrypt(pub, pms);
    dir_->write("ct", ct);
    ASSERT_EQ(run("openssl pkeyutl -decrypt -inkey " + path("key.pem") + " -in " + path("ct") +
                  " -out " + path("pt")),
              0);
    EXPECT_EQ(dir_->read("pt"), pms);
}

TEST_F(Sm2EngineTest, SignaturesInteroperateWithTheOpensslTool)
{
    const bytes msg = {'k', 'e', 'y', ' ', 'e', 'x', 'c', 'h', 'a', 'n', 'g', 'e'};
    dir_->write("msg", msg);
    // Ours, verified there with the default user id.
    const bytes sig = digest_sign(key_.get(), "sm3", msg);
    ASSERT_FALSE(sig.empty());
    dir_->write("sig", sig);
    std::string out;
    EXPECT_EQ(run("openssl dgst -sm3 -verify " + path("pub.pem") + " " + kDistId + " -signature " +
                      path("sig") + " " + path("msg"),
                  &out),
              0)
        << out;
    // Theirs, verified here by streaming.
    ASSERT_EQ(run("openssl dgst -sm3 -sign " + path("key.pem") + " " + kDistId + " -out " +
                  path("theirs") + " " + path("msg")),
              0);
    const bytes theirs = dir_->read("theirs");
    EXPECT_EQ(digest_verify(pub_.get(), "sm3", msg, theirs), 1);
    bytes other = msg;
    other[0] ^= 1;
    // The failed check writes to stderr; it is captured and thrown away to keep the test output
    // quiet.
    testing::internal::CaptureStderr();
    EXPECT_EQ(digest_verify(pub_.get(), "sm3", other, theirs), 0);
    testing::internal::GetCapturedStderr();
}

TEST_F(Sm2EngineTest, Sha256SignaturesHashZWithSha256)
{
    // The tool signs no SM2 with SHA-256, but checks a digest value: give it
    // SHA-256(Z || message) with Z hashed by SHA-256 of the provider.
    const bytes msg = {'s', 'h', 'a'};
    const bytes sig = digest_sign(key_.get(), "sha256", msg);
    ASSERT_FALSE(sig.empty());
    // Z's input is built from the public point and hashed with SHA-256; the message is appended
    // and the whole is hashed again, giving the digest value e that the tool checks against the
    // signature.
    bytes zin = provider_digest("SHA256", sm2_z_input(sm2_pub_bytes(read_key(path("pub.pem"), false).get())));
    zin.insert(zin.end(), msg.begin(), msg.end());
    dir_->write("e", provider_digest("SHA256", zin));
    dir_->write("sig", sig);
    std::string out;
    EXPECT_EQ(run("openssl pkeyutl -verify -pubin -inkey " + path("pub.pem") + " -in " + path("e") +
                      " -sigfile " + path("sig"),
                  &out),
              0)
        << out;
    EXPECT_EQ(digest_verify(pub_.get(), "sha256", msg, sig), 1);
}

TEST_F(Sm2EngineTest, SignatureWithoutZFails)
{
    // The tool signs SM3(message) itself as the digest value: no Z.
    const bytes msg = {'a', 'b', 'c'};
    // The tool signs SM3 of the message alone, so streaming verification, which puts Z in front,
    // must give 0.
    dir_->write("dgst", provider_sm3(msg));
    ASSERT_EQ(run("openssl pkeyutl -sign -inkey " + path("key.pem") + " -in " + path("dgst") +
                  " -out " + path("noz")),
              0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(digest_verify(pub_.get(), "sm3", msg, dir_->read("noz")), 0);
    testing::internal::GetCapturedStderr();
}

TEST_F(Sm2EngineTest, UserIdOnTheContextChangesNothing)
{
    const bytes msg = {'i', 'd'};
    const bytes sig = digest_sign(key_.get(), "sm3", msg);
    // An empty id and another id: the context reports the length set, yet the signature made with
    // the default id still verifies, so the method ignores an id set on the context.
    for (const std::string &id : {std::string(), std::string("ALICE123@YAHOO.COM")}) {
        nubo::md_ctx_ptr ctx(EVP_MD_CTX_new());
        EVP_PKEY_CTX *pctx = nullptr;
        ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sm3(), nullptr, pub_.get()), 1);
        ASSERT_EQ(EVP_PKEY_CTX_set1_id(pctx, id.data(), id.size()), 1);
        size_t len = 99;
        ASSERT_EQ(EVP_PKEY_CTX_get1_id_len(pctx, &len), 1);
        EXPECT_EQ(len, id.size());
        EXPECT_EQ(EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), msg.data(), msg.size()), 1);
    }
}

TEST_F(Sm2EngineTest, CiphertextsInteroperateWithTheOpensslTool)
{
    const bytes pms(48, 0x61);
    size_t query = 0;
    const bytes ct = pkey_encrypt(pub_.get(), pms, 0, &query);
    // The size query for 48 bytes is 157 and the real ciphertext may be shorter, so only an upper
    // bound is checked.
    EXPECT_EQ(query, 157u);
    ASSERT_FALSE(ct.empty());
    EXPECT_LE(ct.size(), 157u);
    dir_->write("ct", ct);
    std::string out;
    ASSERT_EQ(run("openssl pkeyutl -decrypt -inkey " + path("key.pem") + " -in " + path("ct") +
                      " -out " + path("pt"),
                  &out),
              0)
        << out;
    EXPECT_EQ(dir_->read("pt"), pms);

    dir_->write("pms", pms);
    ASSERT_EQ(run("openssl pkeyutl -encrypt -pubin -inkey " + path("pub.pem") + " -in " +
                  path("pms") + " -out " + path("theirs")),
              0);
    const bytes theirs = dir_->read("theirs");
    nubo::pkey_ctx_ptr ctx(EVP_PKEY_CTX_new(key_.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_decrypt_init(ctx.get()), 1);
    size_t len = 0;
    // For a real ciphertext the size query gives the exact plaintext length, 48, unlike the -1 for
    // junk.
    ASSERT_EQ(EVP_PKEY_decrypt(ctx.get(), nullptr, &len, theirs.data(), theirs.size()), 1);
    EXPECT_EQ(len, 48u);
    EXPECT_EQ(pkey_decrypt(key_.get(), theirs), pms);

    // A room smaller than the plaintext is refused, not overrun.
    bytes small(47);
    len = small.size();
    EXPECT_EQ(EVP_PKEY_decrypt(ctx.get(), small.data(), &len, theirs.data(), theirs.size()), 0);
    ERR_clear_error();

    // SHA-256 named on the context changes nothing: C3 and the KDF stay SM3.
    nubo::pkey_ctx_ptr ectx(EVP_PKEY_CTX_new(pub_.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_encrypt_init(ectx.get()), 1);
    // Sets SHA-256 through a raw control on the encryption context; the round trip below still
    // gives pms.
    ASSERT_EQ(EVP_PKEY_CTX_ctrl(ectx.get(), -1, -1, EVP_PKEY_CTRL_MD, 0,
                                const_cast<EVP_MD *>(EVP_sha256())),
              1);
    bytes ct2(200);
    len = ct2.size();
    ASSERT_EQ(EVP_PKEY_encrypt(ectx.get(), ct2.data(), &len, pms.data(), pms.size()), 1);
    ct2.resize(len);
    EXPECT_EQ(pkey_decrypt(key_.get(), ct2), pms);
}

TEST_F(Sm2EngineTest, ChainSignedWithSm2VerifiesThroughTheSystemsMethod)
{
    // Certificates signed with the default user id: the stock verifier would
    // use the empty id unless one is set on each certificate.
    const std::string cnf = path("ca.cnf");
    dir_->write("ca.cnf", bytes());
    {
        const std::string ext = "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign\n";
        dir_->write("ext", bytes(ext.begin(), ext.end()));
    }
    std::string out;
    // The tool makes a self-signed root from key.pem, a second key and request, and a leaf signed
    // by the root. The default id is used both for signing and for checking the request.
    ASSERT_EQ(run("cd " + path("") + " && openssl req -x509 -new -key key.pem -sm3 " + kDistId +
                      " -subj /CN=sm2-root -days 30 -out root.pem"
                      " && openssl genpkey -algorithm SM2 -out leaf.key"
                      " && openssl req -new -key leaf.key -sm3 " + kDistId +
                      " -subj /CN=sm2-leaf -out leaf.csr"
                      " && openssl x509 -req -in leaf.csr -CA root.pem -CAkey key.pem -sm3 " +
                      kDistId + " -vfyopt distid:1234567812345678 -days 30 -set_serial 7 -out leaf.pem",
                  &out),
              0)
        << out;
    x509_ptr root = read_cert(path("root.pem")), leaf = read_cert(path("leaf.pem"));
    ASSERT_TRUE(root && leaf);
    // The store holds only the root, and no id is set on either certificate; a verified leaf means
    // the system's method applies the default id itself.
    X509_STORE *store = X509_STORE_new();
    X509_STORE_add_cert(store, root.get());
    nubo::store_ctx_ptr ctx(X509_STORE_CTX_new());
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store, leaf.get(), nullptr), 1);
    EXPECT_EQ(X509_verify_cert(ctx.get()), 1)
        << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
    X509_STORE_free(store);
}

namespace {

class RsaEngineTest : public ::testing::Test {
protected:
    // A 2048-bit RSA pair per suite; unlike the SM2 suite, the keys are used as read, with no
    // legacy rebuild.
    static void SetUpTestSuite()
    {
        dir_ = new temp_dir;
        ASSERT_EQ(run("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " +
                      dir_->path("key.pem") + " && openssl pkey -in " + dir_->path("key.pem") +
                      " -pubout -out " + dir_->path("pub.pem")),
                  0);
    }
    static void TearDownTestSuite() { delete dir_; }
    void SetUp() override
    {
        key_ = read_key(dir_->path("key.pem"), true);
        pub_ = read_key(dir_->path("pub.pem"), false);
        ASSERT_TRUE(key_ && pub_);
    }
    static std::string path(const std::string &n) { return dir_->path(n); }

    static temp_dir *dir_;
    pkey_ptr key_, pub_;
};

temp_dir *RsaEngineTest::dir_;

} // namespace

TEST_F(RsaEngineTest, EncryptionDecryptsWithTheOpensslTool)
{
    const bytes pms(48, 0x33);
    struct row {
        int pad;
        const char *opt;
    };
    // PKCS#1 v1.5 and OAEP each way round; a 2048-bit modulus gives 256-byte ciphertexts.
    for (const row &r : {row{RSA_PKCS1_PADDING, "pkcs1"}, row{RSA_PKCS1_OAEP_PADDING, "oaep"}}) {
        const bytes ct = pkey_encrypt(pub_.get(), pms, r.pad);
        ASSERT_EQ(ct.size(), 256u) << r.opt;
        dir_->write("ct", ct);
        ASSERT_EQ(run("openssl pkeyutl -decrypt -inkey " + path("key.pem") + " -pkeyopt rsa_padding_mode:" +
                      r.opt + " -in " + path("ct") + " -out " + path("pt")),
                  0);
        EXPECT_EQ(dir_->read("pt"), pms);
        // And the other way round.
        dir_->write("pms", pms);
        ASSERT_EQ(run("openssl pkeyutl -encrypt -pubin -inkey " + path("pub.pem") +
                      " -pkeyopt rsa_padding_mode:" + r.opt + " -in " + path("pms") + " -out " +
                      path("theirs")),
                  0);
        EXPECT_EQ(pkey_decrypt(key_.get(), dir_->read("theirs"), r.pad), pms);
    }
}

TEST_F(RsaEngineTest, SignaturesVerifyWithTheOpensslTool)
{
    const bytes msg = {'s', 'i', 'g', 'n'};
    dir_->write("msg", msg);
    struct row {
        int pad;
        const char *opts;
    };
    // PKCS#1 v1.5 and PSS; the tool checks the PSS salt as the digest's length, so this also pins
    // the salt length of our PSS signatures.
    for (const row &r : {row{RSA_PKCS1_PADDING, ""},
                         row{RSA_PKCS1_PSS_PADDING,
                             "-sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:digest"}}) {
        const bytes sig = digest_sign(key_.get(), "sha256", msg, r.pad);
        ASSERT_EQ(sig.size(), 256u);
        dir_->write("sig", sig);
        std::string out;
        EXPECT_EQ(run("openssl dgst -sha256 -verify " + path("pub.pem") + " " + r.opts +
                          " -signature " + path("sig") + " " + path("msg"),
                      &out),
                  0)
            << out;
        // One-shot verification here.
        nubo::md_ctx_ptr ctx(EVP_MD_CTX_new());
        EVP_PKEY_CTX *pctx = nullptr;
        ASSERT_EQ(EVP_DigestVerifyInit(ctx.get(), &pctx, EVP_sha256(), nullptr, pub_.get()), 1);
        ASSERT_EQ(EVP_PKEY_CTX_set_rsa_padding(pctx, r.pad), 1);
        EXPECT_EQ(EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), msg.data(), msg.size()), 1);
        // One byte short of the 256-byte modulus must be refused with 0.
        bytes short_sig(sig.begin(), sig.end() - 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(EVP_DigestVerify(ctx.get(), short_sig.data(), short_sig.size(), msg.data(), msg.size()), 0);
        testing::internal::GetCapturedStderr();
    }
}

TEST_F(RsaEngineTest, Sm3IsNoRsaSignatureDigestAndOneShotReachesTheKit)
{
    nubo::md_ctx_ptr ctx(EVP_MD_CTX_new());
    ERR_clear_error();
    EXPECT_NE(EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sm3(), nullptr, pub_.get()), 1);
    EXPECT_EQ(ERR_GET_REASON(ERR_peek_last_error()), RSA_R_INVALID_DIGEST);
    ERR_clear_error();
    // The kit's line for a signature of the wrong length shows the route.
    nubo::md_ctx_ptr ctx2(EVP_MD_CTX_new());
    ASSERT_EQ(EVP_DigestVerifyInit(ctx2.get(), nullptr, EVP_sha256(), nullptr, pub_.get()), 1);
    // A 255-byte signature, one short of the modulus length, reaches the system's RSA method,
    // which prints its line on stderr.
    const bytes sig(255), msg(3);
    testing::internal::CaptureStderr();
    EXPECT_EQ(EVP_DigestVerify(ctx2.get(), sig.data(), sig.size(), msg.data(), msg.size()), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("rsa_ipp"), std::string::npos);
}

TEST_F(RsaEngineTest, ChainsSignedWithRsaVerify)
{
    // sha256WithRSAEncryption, and RSASSA-PSS with SHA-256.
    for (const std::string &opts : {std::string(), std::string("-sigopt rsa_padding_mode:pss")}) {
        SCOPED_TRACE(opts);
        std::string out;
        // Each round overwrites the root, leaf key, request and leaf in the shared suite folder.
        ASSERT_EQ(run("cd " + path("") + " && openssl req -x509 -new -key key.pem -sha256 " + opts +
                          " -subj /CN=rsa-root -days 30 -out root.pem"
                          " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out leaf.key"
                          " && openssl req -new -key leaf.key -subj /CN=rsa-leaf -out leaf.csr"
                          " && openssl x509 -req -in leaf.csr -CA root.pem -CAkey key.pem -sha256 " +
                          opts + " -days 30 -set_serial 9 -out leaf.pem",
                      &out),
                  0)
            << out;
        x509_ptr root = read_cert(path("root.pem")), leaf = read_cert(path("leaf.pem"));
        ASSERT_TRUE(root && leaf);
        X509_STORE *store = X509_STORE_new();
        X509_STORE_add_cert(store, root.get());
        nubo::store_ctx_ptr ctx(X509_STORE_CTX_new());
        ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store, leaf.get(), nullptr), 1);
        EXPECT_EQ(X509_verify_cert(ctx.get()), 1)
            << X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get()));
        X509_STORE_free(store);

        // A leaf whose signature is broken fails.
        bytes der(static_cast<size_t>(i2d_X509(leaf.get(), nullptr)));
        unsigned char *p = der.data();
        i2d_X509(leaf.get(), &p);
        // The signature value ends the DER encoding, so flipping a bit five bytes from its end
        // leaves a certificate that still parses but whose signature fails.
        der[der.size() - 5] ^= 1;
        const unsigned char *q = der.data();
        x509_ptr bad(d2i_X509(nullptr, &q, static_cast<long>(der.size())));
        ASSERT_TRUE(bad);
        X509_STORE *store2 = X509_STORE_new();
        X509_STORE_add_cert(store2, root.get());
        nubo::store_ctx_ptr ctx2(X509_STORE_CTX_new());
        ASSERT_EQ(X509_STORE_CTX_init(ctx2.get(), store2, bad.get(), nullptr), 1);
        testing::internal::CaptureStderr();
        EXPECT_NE(X509_verify_cert(ctx2.get()), 1);
        // The failure is reported on stderr by the system's RSA method, which shows the check went
        // through it.
        EXPECT_NE(testing::internal::GetCapturedStderr().find("rsa_ipp"), std::string::npos);
        X509_STORE_free(store2);
    }
}

TEST(EcEngineTest, OtherCurvesKeepEcdsaAndRefuseEncryption)
{
    // A P-256 key keeps plain ECDSA signing and verification.
    pkey_ptr key = legacy_ec_keygen(NID_X9_62_prime256v1);
    ASSERT_TRUE(key);
    const bytes msg = {'p', '2', '5', '6'};
    const bytes sig = digest_sign(key.get(), "sha256", msg);
    ASSERT_FALSE(sig.empty());
    EXPECT_EQ(digest_verify(key.get(), "sha256", msg, sig), 1);

    nubo::pkey_ctx_ptr ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_encrypt_init(ctx.get()), 1);
    bytes out(200);
    size_t len = 12345;
    // Encryption with a non-SM2 curve returns 0 and leaves len as it was.
    EXPECT_EQ(EVP_PKEY_encrypt(ctx.get(), out.data(), &len, msg.data(), msg.size()), 0);
    EXPECT_EQ(len, 12345u);
    ERR_clear_error();
}

TEST(Sm2KeygenTest, GenerationByNameStillWorks)
{
    // A key generated by name keeps the SM2 type and still signs and verifies with SM3.
    pkey_ptr key(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    ASSERT_TRUE(key);
    EXPECT_EQ(EVP_PKEY_get_id(key.get()), EVP_PKEY_SM2);
    const bytes msg = {'g', 'e', 'n'};
    const bytes sig = digest_sign(key.get(), "sm3", msg);
    EXPECT_EQ(digest_verify(key.get(), "sm3", msg, sig), 1);
}

TEST(DigestInitExtTest, BehavesAsDigestInitWithoutAnSm2CurveEcKey)
{
    pkey_ptr sm2 = legacy_ec_keygen(NID_sm2), p256 = legacy_ec_keygen(NID_X9_62_prime256v1);
    ASSERT_TRUE(sm2 && p256);
    const bytes want = provider_sm3({'x'});
    // With no key, an SM2-curve key and a P-256 key alike, the digest of "x" equals plain SM3, so
    // no Z is put in front of the data.
    for (EVP_PKEY *k : {static_cast<EVP_PKEY *>(nullptr), sm2.get(), p256.get()}) {
        nubo::md_ctx_ptr ctx(EVP_MD_CTX_new());
        ASSERT_EQ(EVP_DigestInit_ext(ctx.get(), EVP_sm3(), nullptr, k), 1);
        ASSERT_EQ(EVP_DigestUpdate(ctx.get(), "x", 1), 1);
        bytes out(32);
        ASSERT_EQ(EVP_DigestFinal_ex(ctx.get(), out.data(), nullptr), 1);
        EXPECT_EQ(out, want);
    }
}

TEST(EcPkeyCtrlTest, Pkcs7AlgorithmsAndDefaultDigest)
{
    pkey_ptr sm2 = legacy_ec_keygen(NID_sm2), p256 = legacy_ec_keygen(NID_X9_62_prime256v1);
    ASSERT_TRUE(sm2 && p256);
    // Dotted OID of an algorithm, followed by " NULL" when its parameter type is NULL.
    auto oid_of = [](const X509_ALGOR *alg) {
        const ASN1_OBJECT *obj = nullptr;
        int ptype = 0;
        X509_ALGOR_get0(&obj, &ptype, nullptr, alg);
        char buf[64];
        OBJ_obj2txt(buf, sizeof(buf), obj, 1);
        return std::string(buf) + (ptype == V_ASN1_NULL ? " NULL" : "");
    };

    PKCS7_SIGNER_INFO *si = PKCS7_SIGNER_INFO_new();
    X509_ALGOR_set0(si->digest_alg, OBJ_nid2obj(NID_sm3), V_ASN1_NULL, nullptr);
    // An SM2 key with an SM3 digest sets the signer's signature algorithm with a NULL parameter.
    EXPECT_EQ(ec_pkey_ctrl(sm2.get(), ASN1_PKEY_CTRL_PKCS7_SIGN, 0, si), 1);
    EXPECT_EQ(oid_of(si->digest_enc_alg), "1.2.156.10197.1.301.1 NULL");
    // A digest with no signature row for the key gives -1.
    X509_ALGOR_set0(si->digest_alg, OBJ_nid2obj(NID_md5), V_ASN1_NULL, nullptr);
    // MD5 has no signature row for a P-256 key, so the call gives -1.
    EXPECT_EQ(ec_pkey_ctrl(p256.get(), ASN1_PKEY_CTRL_PKCS7_SIGN, 0, si), -1);
    X509_ALGOR_set0(si->digest_alg, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
    EXPECT_EQ(ec_pkey_ctrl(p256.get(), ASN1_PKEY_CTRL_PKCS7_SIGN, 0, si), 1);
    EXPECT_EQ(oid_of(si->digest_enc_alg), "1.2.840.10045.4.3.2");
    // Argument 1 is also accepted with a SHA-256 digest on a P-256 key.
    EXPECT_EQ(ec_pkey_ctrl(p256.get(), ASN1_PKEY_CTRL_PKCS7_SIGN, 1, si), 1);
    PKCS7_SIGNER_INFO_free(si);

    PKCS7_RECIP_INFO *ri = PKCS7_RECIP_INFO_new();
    // Shows the recipient algorithm set for a P-256 key, with a NULL parameter.
    EXPECT_EQ(ec_pkey_ctrl(p256.get(), ASN1_PKEY_CTRL_PKCS7_ENCRYPT, 0, ri), 1);
    EXPECT_EQ(oid_of(ri->key_enc_algor), "1.2.156.10197.1.301.3 NULL");
    PKCS7_RECIP_INFO_free(ri);

    int nid = 0;
    EXPECT_EQ(ec_pkey_ctrl(sm2.get(), ASN1_PKEY_CTRL_DEFAULT_MD_NID, 0, &nid), 1);
    EXPECT_EQ(nid, NID_sm3);
    EXPECT_EQ(ec_pkey_ctrl(p256.get(), ASN1_PKEY_CTRL_DEFAULT_MD_NID, 0, &nid), 1);
    EXPECT_EQ(nid, NID_sha256);
    // An unknown control code gives -2.
    EXPECT_EQ(ec_pkey_ctrl(p256.get(), 9999, 0, nullptr), -2);

    unsigned char *point = nullptr;
    // Returns the allocated uncompressed point: 0x04, then 32 bytes of x and 32 of y, 65 in all,
    // which the caller frees.
    int len = ec_pkey_ctrl(sm2.get(), ASN1_PKEY_CTRL_GET1_TLS_ENCPT, 0, &point);
    ASSERT_EQ(len, 65);
    EXPECT_EQ(point[0], 0x04);
    OPENSSL_free(point);
}
