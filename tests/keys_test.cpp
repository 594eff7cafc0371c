/*
 * Tests the certificate and key readers and the EC key builder. A fixture makes one SM2 key and a
 * certificate over it per test, and the readers receive that same object in many encodings: PEM,
 * DER, base64, PKCS#7, PKCS#12, raw points, scalars and RSA numbers. Results are compared by DER
 * bytes or by public key, and signatures made outside the library must verify through the decoded
 * keys. Failure cases check for NUBO_ERR_PARAM, for the test-only null output, and for the log
 * record each failed read writes.
 */
#include <gtest/gtest.h>

#include <openssl/rsa.h>

#include "nubo.h"
#include "pkg/openssl/pkg.h"
#include "support/fixtures.h"
#include "support/test_support.h"

namespace {

using namespace fixtures;

class reading_test : public library_with_log {
  protected:
    // The certificate read from data, as DER; empty when reading fails.
    bytes read_cert(const bytes &data, const char *password = nullptr)
    {
        X509 *cert = nullptr;
        if (nubo_certificate_read(data.data(), static_cast<int>(data.size()), password, &cert) != NUBO_OK)
            return {};
        bytes out = der(cert);
        X509_free(cert);
        return out;
    }

    // A null sk or pk is passed as a null pointer with length zero, so either side can be omitted.
    pkey_ptr read_key(int type, const bytes *sk, const bytes *pk, const char *password = nullptr)
    {
        EVP_PKEY *key = nullptr;
        nubo_status_t rv =
            nubo_keypair_read(type, sk ? sk->data() : nullptr, sk ? static_cast<int>(sk->size()) : 0,
                              pk ? pk->data() : nullptr, pk ? static_cast<int>(pk->size()) : 0, password, &key);
        // Success and a returned key must go together; a failure must not leave a key behind.
        EXPECT_EQ(rv == NUBO_OK, key != nullptr);
        return pkey_ptr(key);
    }

    // Member initialisers run for each test, so every test gets a new key and certificate.
    pkey_ptr sm2_ = ec_key("SM2");
    x509_ptr cert_ = make_cert(sm2_.get(), {"server"});
};

TEST_F(reading_test, CertificateInEveryForm)
{
    const bytes expected = der(cert_.get());
    // The P-256 and RSA certificates are decoys and the PKCS#12 payload, never the expected result
    // except where named.
    x509_ptr other = make_cert(ec_key("P-256").get(), {"other"});
    x509_ptr third = make_cert(ec_key("P-256").get(), {"third"});
    pkey_ptr rsa = rsa_key();
    x509_ptr rsa_cert = make_cert(rsa.get(), {"rsa"});

    EXPECT_EQ(read_cert(as_bytes(pem(cert_.get()))), expected) << "PEM";
    EXPECT_EQ(read_cert(expected), expected) << "DER";
    EXPECT_EQ(read_cert(as_bytes(base64(expected))), expected) << "one-line base64";
    // With two PEM blocks only the first is read.
    EXPECT_EQ(read_cert(as_bytes(pem(cert_.get()) + pem(other.get()))), expected) << "the first of two";

    // A PKCS#7 gives its last certificate as stored.
    bytes p7 = pkcs7_der({other.get(), third.get(), cert_.get()});
    PKCS7 *parsed = pkg_pkcs7_read(p7.data(), static_cast<int>(p7.size()), nullptr);
    ASSERT_NE(parsed, nullptr);
    // The expected certificate is taken from the parsed structure at index 2, so the test does not
    // depend on the order the encoder stores the three.
    bytes last_stored = der(sk_X509_value(parsed->d.sign->cert, 2));
    pkg_pkcs7_free(parsed);
    EXPECT_EQ(read_cert(p7), last_stored) << "PKCS#7 DER";
    EXPECT_EQ(read_cert(as_bytes(pkcs7_pem({other.get(), third.get(), cert_.get()}))), last_stored) << "PKCS#7 PEM";
    EXPECT_EQ(read_cert(as_bytes(base64(p7))), last_stored) << "PKCS#7 base64";

    bytes p12 = pkcs12_der(rsa.get(), rsa_cert.get(), "secret");
    EXPECT_EQ(read_cert(p12, "secret"), der(rsa_cert.get())) << "PKCS#12";
    EXPECT_EQ(read_cert(as_bytes(base64(p12)), "secret"), der(rsa_cert.get())) << "PKCS#12 base64";
    // A wrong PKCS#12 password makes the read fail, which read_cert turns into empty bytes.
    EXPECT_EQ(read_cert(p12, "wrong"), bytes{}) << "wrong password";
}

TEST_F(reading_test, CertificateFromAFileAndFailures)
{
    std::string path = dir_.file("cert.pem");
    write_file(path, as_bytes(pem(cert_.get())));
    X509 *cert = nullptr;
    // Length 0 makes the data pointer a file name; the file content is then read like in-memory
    // data.
    ASSERT_EQ(nubo_certificate_read(path.c_str(), 0, nullptr, &cert), NUBO_OK);
    EXPECT_EQ(der(cert), der(cert_.get()));
    X509_free(cert);
    std::string der_path = dir_.file("cert.der");
    write_file(der_path, der(cert_.get()));
    // A null output only tests that the file parses.
    EXPECT_EQ(nubo_certificate_read(der_path.c_str(), 0, nullptr, nullptr), NUBO_OK) << "a DER file";

    // Four failures: a missing file, a null pointer with a non-zero length, random bytes and half
    // a DER certificate.
    EXPECT_EQ(nubo_certificate_read(dir_.file("missing.pem").c_str(), 0, nullptr, &cert), NUBO_ERR_PARAM);
    EXPECT_EQ(nubo_certificate_read(nullptr, 10, nullptr, &cert), NUBO_ERR_PARAM);
    bytes garbage = random_bytes(300);
    EXPECT_EQ(nubo_certificate_read(garbage.data(), 300, nullptr, &cert), NUBO_ERR_PARAM);
    bytes truncated = der(cert_.get());
    truncated.resize(truncated.size() / 2);
    EXPECT_EQ(nubo_certificate_read(truncated.data(), static_cast<int>(truncated.size()), nullptr, &cert),
              NUBO_ERR_PARAM);
    EXPECT_EQ(count_records("nubo_certificate_read(rv: 0x0a000007): parse certificate("), 4) << log_text();
    // The record carries the input length, here 300.
    EXPECT_EQ(count_records(":300) error"), 1);
}

TEST_F(reading_test, Sm2PublicKeyInEveryForm)
{
    // Three raw shapes: 65 bytes with the uncompressed prefix, the 64 bytes of x and y without it,
    // and the compressed form.
    const bytes point = ec_point(sm2_.get());
    const bytes xy(point.begin() + 1, point.end());
    const bytes compressed = ec_point(sm2_.get(), true);
    const bytes pem_key = as_bytes(pem_public_key(sm2_.get()));
    for (const bytes &pk : {point, xy, compressed, as_bytes(base64(point)), as_bytes(base64(xy)),
                            as_bytes(base64(compressed)), pem_key, der_public_key(sm2_.get())}) {
        pkey_ptr key = read_key(NUBO_KEY_SM2, nullptr, &pk);
        ASSERT_TRUE(key) << to_hex(pk);
        EXPECT_TRUE(same_public_key(key.get(), sm2_.get()));
    }

    bytes wrong_prefix = point;
    // A compressed prefix on a 65-byte input, an extra byte, and a point moved off the curve by
    // flipping the last bit of y must all be refused.
    wrong_prefix[0] = 0x02;
    bytes too_long = point;
    too_long.push_back(0);
    bytes off_curve = point;
    off_curve[64] ^= 1;
    for (const bytes &pk : {wrong_prefix, too_long, off_curve})
        EXPECT_FALSE(read_key(NUBO_KEY_SM2, nullptr, &pk)) << to_hex(pk);
}

TEST_F(reading_test, Sm2KeysInEveryFormVerifyWithTheDefaultUserId)
{
    // Decoded keys must reach the system's SM2, which puts Z of the default
    // user id first; the stock one would use an empty id.
    const bytes message = as_bytes("client random, server random, certificates");
    const bytes signature = sm2_sign_stock(sm2_.get(), message);
    const bytes pem_pub = as_bytes(pem_public_key(sm2_.get())), der_pub = der_public_key(sm2_.get());
    const bytes pem_priv = as_bytes(pem_private_key(sm2_.get())), point = ec_point(sm2_.get());
    struct {
        const bytes *sk, *pk;
    } forms[] = {{nullptr, &pem_pub}, {nullptr, &der_pub}, {&pem_priv, nullptr}, {nullptr, &point}};
    for (const auto &form : forms) {
        pkey_ptr key = read_key(NUBO_KEY_SM2, form.sk, form.pk);
        ASSERT_TRUE(key);
        EVP_MD_CTX *ctx = pkg_verify_new("sm3", key.get());
        ASSERT_NE(ctx, nullptr);
        // The pkg verify helpers return 0 on success.
        ASSERT_EQ(pkg_verify_update(ctx, message.data(), message.size()), 0);
        EXPECT_EQ(pkg_verify_final(ctx, signature.data(), static_cast<unsigned>(signature.size())), 0)
            << to_hex(*(form.sk ? form.sk : form.pk)).substr(0, 40);
        pkg_verify_free(ctx);
    }
}

TEST_F(reading_test, Sm2ScalarAndPoint)
{
    // The raw private scalar, 32 bytes for SM2.
    const bytes d = ec_scalar(sm2_.get());
    pkey_ptr from_raw = read_key(NUBO_KEY_SM2, &d, nullptr);
    ASSERT_TRUE(from_raw);
    EXPECT_TRUE(same_public_key(from_raw.get(), sm2_.get())) << "the point is d x G";
    bytes d64 = as_bytes(base64(d));
    // Base64 of 32 bytes is 11 groups of 4 characters, 44 in all.
    ASSERT_EQ(d64.size(), 44u);
    pkey_ptr from_base64 = read_key(NUBO_KEY_SM2, &d64, nullptr);
    ASSERT_TRUE(from_base64);
    EXPECT_TRUE(same_public_key(from_base64.get(), sm2_.get()));

    // A scalar of the wrong length falls back to the public side alone.
    const bytes short_d(d.begin(), d.end() - 1);
    const bytes point = ec_point(sm2_.get());
    // The 31-byte scalar is ignored rather than refused, and the key is built from the point.
    pkey_ptr public_only = read_key(NUBO_KEY_SM2, &short_d, &point);
    ASSERT_TRUE(public_only);
    EXPECT_TRUE(same_public_key(public_only.get(), sm2_.get()));

    // A scalar with the point of another key is taken as given.
    pkey_ptr other = ec_key("SM2");
    const bytes other_point = ec_point(other.get());
    // No check ties the scalar to the point; the given point becomes the public key.
    pkey_ptr mixed = read_key(NUBO_KEY_SM2, &d, &other_point);
    ASSERT_TRUE(mixed);
    EXPECT_TRUE(same_public_key(mixed.get(), other.get()));
}

TEST_F(reading_test, EncodedPrivateKeys)
{
    pkey_ptr rsa = rsa_key();
    x509_ptr rsa_cert = make_cert(rsa.get(), {"rsa"});
    const bytes pem_plain = as_bytes(pem_private_key(sm2_.get()));
    const bytes pem_locked = as_bytes(pem_private_key(sm2_.get(), "pass"));
    const bytes der_key = der_private_key(rsa.get());
    const bytes p12 = pkcs12_der(rsa.get(), rsa_cert.get(), "p12pass");

    struct {
        const bytes *sk;
        const char *password;
        EVP_PKEY *expected;
    } rows[] = {{&pem_plain, nullptr, sm2_.get()},
                {&pem_locked, "pass", sm2_.get()},
                {&der_key, nullptr, rsa.get()},
                {&p12, "p12pass", rsa.get()}};
    for (const auto &row : rows) {
        // Type 0 leaves the key type to the encoding, which here gives SM2 or RSA.
        pkey_ptr key = read_key(0, row.sk, nullptr, row.password);
        ASSERT_TRUE(key);
        EXPECT_TRUE(same_public_key(key.get(), row.expected));
        EXPECT_EQ(EVP_PKEY_eq(key.get(), row.expected), 1) << "the private side too";
    }
    EXPECT_FALSE(read_key(0, &pem_locked, nullptr, "wrong"));
    // A locked key without a password fails rather than prompting.
    EXPECT_FALSE(read_key(0, &pem_locked, nullptr, nullptr)) << "no prompt without a password";
    EXPECT_FALSE(read_key(0, &p12, nullptr, "wrong"));
}

TEST_F(reading_test, RsaNumbers)
{
    pkey_ptr rsa = rsa_key();
    BIGNUM *n = nullptr, *d = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(rsa.get(), "n", &n), 1);
    ASSERT_EQ(EVP_PKEY_get_bn_param(rsa.get(), "d", &d), 1);
    // n and d padded big-endian to 256 bytes; d is cleared when freed.
    bytes n_raw(256), d_raw(256);
    BN_bn2binpad(n, n_raw.data(), 256);
    BN_bn2binpad(d, d_raw.data(), 256);
    BN_free(n);
    BN_clear_free(d);

    // d goes in the private slot and n in the public one; the public exponent is not passed.
    pkey_ptr raw = read_key(NUBO_KEY_RSA, &d_raw, &n_raw);
    ASSERT_TRUE(raw);
    EXPECT_TRUE(same_public_key(raw.get(), rsa.get())) << "e is 65537";
    bytes n64 = as_bytes(base64(n_raw)), d64 = as_bytes(base64(d_raw));
    pkey_ptr from_base64 = read_key(NUBO_KEY_RSA, &d64, &n64);
    ASSERT_TRUE(from_base64);
    EXPECT_EQ(EVP_PKEY_eq(from_base64.get(), raw.get()), 1);

    // The built key decrypts what the original's public key encrypted.
    unsigned char secret[48] = {7};
    int len = 256;
    bytes sealed(256);
    // Encrypted with the original key under PKCS#1 v1.5 padding; pkg_pkey_encrypt returns 0 on
    // success.
    ASSERT_EQ(pkg_pkey_encrypt(rsa.get(), secret, 48, RSA_PKCS1_PADDING, sealed.data(), &len), 0);
    nubo::pkey_ctx_ptr ctx(EVP_PKEY_CTX_new(raw.get(), nullptr));
    ASSERT_EQ(EVP_PKEY_decrypt_init(ctx.get()), 1);
    bytes plain(256);
    size_t plain_len = plain.size();
    ASSERT_EQ(EVP_PKEY_decrypt(ctx.get(), plain.data(), &plain_len, sealed.data(), 256), 1);
    EXPECT_EQ(to_hex(plain.data(), plain_len), to_hex(secret, 48));

    bytes d_short(d_raw.begin() + 1, d_raw.end());
    // A 255-byte d against a 256-byte n is refused.
    EXPECT_FALSE(read_key(NUBO_KEY_RSA, &d_short, &n_raw)) << "lengths 256 and 255";
}

TEST_F(reading_test, NothingGiven)
{
    // With neither side given the read fails and logs both pointers and lengths.
    EXPECT_EQ(nubo_keypair_read(NUBO_KEY_SM2, nullptr, 0, nullptr, 0, nullptr, nullptr), NUBO_ERR_PARAM);
    EXPECT_EQ(count_records("nubo_keypair_read(rv: 0x0a000007): parse keypair(sk: (nil):0, pk: (nil):0) error"), 1);
    bytes point = ec_point(sm2_.get());
    EXPECT_EQ(nubo_keypair_read(NUBO_KEY_SM2, nullptr, 0, point.data(), 65, nullptr, nullptr), NUBO_OK)
        << "a null output only tests";
}

TEST(ec_builder_test, CurveNames)
{
    pkey_ptr sm2 = ec_key("SM2");
    bytes d = ec_scalar(sm2.get());
    // These spellings all select the SM2 curve and rebuild the same key from its scalar.
    for (const char *name : {"SM2", "sm2", "Sm2P256V1", "sm2p256v1"}) {
        pkey_ptr key(pkg_ec_pkey_new(name, d.data(), 32, nullptr, 0));
        ASSERT_TRUE(key) << name;
        EXPECT_TRUE(same_public_key(key.get(), sm2.get())) << name;
    }
    pkey_ptr p256 = ec_key("P-256");
    bytes p256_d = ec_scalar(p256.get());
    // The prime256v1 name selects the P-256 curve.
    pkey_ptr prime(pkg_ec_pkey_new("prime256v1", p256_d.data(), 32, nullptr, 0));
    ASSERT_TRUE(prime);
    EXPECT_TRUE(same_public_key(prime.get(), p256.get()));
    // A digest name, an unknown name, a null name, a missing scalar and a 31-byte scalar all yield
    // no key.
    EXPECT_EQ(pkg_ec_pkey_new("sha256", d.data(), 32, nullptr, 0), nullptr);
    EXPECT_EQ(pkg_ec_pkey_new("no such curve", d.data(), 32, nullptr, 0), nullptr);
    EXPECT_EQ(pkg_ec_pkey_new(nullptr, d.data(), 32, nullptr, 0), nullptr);
    EXPECT_EQ(pkg_ec_pkey_new("SM2", nullptr, 0, nullptr, 0), nullptr);
    EXPECT_EQ(pkg_ec_pkey_new("SM2", d.data(), 31, nullptr, 0), nullptr);
}

} // namespace
