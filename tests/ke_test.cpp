/*
 * Tests the key-exchange context without a server: creating and freeing contexts, the certificate,
 * public-key and root setters, the client hello, and the four session operations. Setter tests
 * check that a failed call keeps the earlier values and writes one log record naming the call and
 * its status. The final test runs a server-less exchange against a local SM2 key, unwraps the
 * session values with the context's own wbsm4 key, and compares encryption, HMAC and CMAC with the
 * reference implementation over several message lengths.
 */
#include <gtest/gtest.h>

#include <string>

#include "nubo.h"
#include "nubo/nubo_ke_internal.h"
#include "pkg/openssl/pkg.h"
#include "support/fixtures.h"
#include "support/ke_client.h"
#include "support/peer_client.h"
#include "support/reference.h"
#include "support/test_support.h"

namespace {

using namespace fixtures;

// ---- Context, setters, client hello ------------------------------------------------

class ke_context_test : public library_with_log {};

TEST_F(ke_context_test, NewContexts)
{
    // A null out-pointer is refused and logged with the call name.
    EXPECT_EQ(nubo_ke_new(nullptr), NUBO_ERR_PARAM);
    EXPECT_EQ(count_records("nubo_ke_new(rv: 0x0a000007): ks is null"), 1);
    ke_ptr a = new_context(), b = new_context();
    EXPECT_EQ(a->client_random_len, 0);
    EXPECT_EQ(a->server_random_len, 0);
    EXPECT_EQ(a->pre_master_key_len, 0);
    // The wbsm4 key and IV are 16 bytes each; the key is generated per context, so two contexts
    // differ.
    EXPECT_EQ(a->wbsm4_key_len, 16);
    EXPECT_EQ(a->wbsm4_iv_len, 16);
    EXPECT_NE(to_hex(a->wbsm4_key, 16), to_hex(b->wbsm4_key, 16));
    // Freeing a null context is accepted as a no-op.
    EXPECT_EQ(nubo_ke_free(nullptr), NUBO_OK);
}

TEST_F(ke_context_test, CertificatesReplaceTheirSideOnlyWhenAllReadsSucceed)
{
    ke_ptr ks = new_context();
    x509_ptr sig = make_cert(ec_key("SM2").get(), {"sig"}), enc = make_cert(ec_key("SM2").get(), {"enc"});
    bytes sig_der = der(sig.get()), enc_der = der(enc.get()), garbage = random_bytes(64);
    // Two null sides change nothing and succeed.
    EXPECT_EQ(nubo_ke_set_certificate(ks.get(), nullptr, 0, nullptr, 0, nullptr), NUBO_OK);
    EXPECT_EQ(ks->sig_cert, nullptr);
    ASSERT_EQ(nubo_ke_set_certificate(ks.get(), sig_der.data(), static_cast<int>(sig_der.size()), enc_der.data(),
                                      static_cast<int>(enc_der.size()), nullptr),
              NUBO_OK);
    X509 *old_sig = ks->sig_cert, *old_enc = ks->enc_cert;

    x509_ptr other = make_cert(ec_key("SM2").get(), {"other"});
    bytes other_der = der(other.get());
    // The signing side is valid but the encryption side is garbage; the whole call fails and
    // neither stored certificate is replaced.
    EXPECT_EQ(nubo_ke_set_certificate(ks.get(), other_der.data(), static_cast<int>(other_der.size()), garbage.data(),
                                      64, nullptr),
              NUBO_ERR_PARAM);
    EXPECT_EQ(count_records("nubo_ke_set_certificate(rv: 0x0a000007): parse encrypt keypair error"), 1);
    // The nested certificate reader writes its own record, so one failure yields two records.
    EXPECT_EQ(count_records("nubo_certificate_read(rv: 0x0a000007)"), 1) << "the reader records too";
    EXPECT_EQ(ks->sig_cert, old_sig);
    EXPECT_EQ(ks->enc_cert, old_enc);

    std::string pem_text = pem(other.get());
    // A null signing side leaves that certificate untouched; only the encryption side is replaced,
    // here from PEM text.
    ASSERT_EQ(
        nubo_ke_set_certificate(ks.get(), nullptr, 0, pem_text.data(), static_cast<int>(pem_text.size()), nullptr),
        NUBO_OK);
    EXPECT_EQ(ks->sig_cert, old_sig);
    EXPECT_EQ(der(ks->enc_cert), other_der);
    EXPECT_EQ(nubo_ke_set_certificate(nullptr, nullptr, 0, nullptr, 0, nullptr), NUBO_ERR_PARAM);
}

TEST_F(ke_context_test, PublicKeysReplaceTheirSide)
{
    ke_ptr ks = new_context();
    pkey_ptr sig = ec_key("SM2"), enc1 = ec_key("SM2"), enc2 = ec_key("SM2");
    bytes sig_point = ec_point(sig.get()), enc1_point = ec_point(enc1.get());
    std::string enc2_base64 = base64(ec_point(enc2.get()));
    // Both keys as 65-byte uncompressed points.
    ASSERT_EQ(nubo_ke_set_public_key(ks.get(), sig_point.data(), 65, enc1_point.data(), 65, nullptr), NUBO_OK);
    EVP_PKEY *kept = ks->sig_key;
    ASSERT_EQ(
        nubo_ke_set_public_key(ks.get(), nullptr, 0, enc2_base64.data(), static_cast<int>(enc2_base64.size()), nullptr),
        NUBO_OK);
    EXPECT_EQ(ks->sig_key, kept);
    EXPECT_TRUE(same_public_key(ks->enc_key, enc2.get()));

    bytes bad(64, 0x01);
    // 64 bytes of 0x01 do not decode to a point on the curve, so the call fails and the signing
    // key stays.
    EXPECT_EQ(nubo_ke_set_public_key(ks.get(), bad.data(), 64, nullptr, 0, nullptr), NUBO_ERR_PARAM);
    EXPECT_EQ(count_records("parse sign public key error"), 1);
    EXPECT_EQ(ks->sig_key, kept);
}

TEST_F(ke_context_test, RootCertificateNames)
{
    ke_ptr ks = new_context();
    std::string root = dir_.file("root.pem"), empty = dir_.file("empty.pem");
    write_file(root, as_bytes(pem(make_cert(ec_key("SM2").get(), {"root"}).get())));
    write_file(empty, as_bytes("no certificate here\n"));
    ASSERT_EQ(nubo_ke_set_root_certificate(ks.get(), root.c_str(), nullptr), NUBO_OK);
    EXPECT_STREQ(ks->ca_file, root.c_str());
    // A file holding no certificate is refused and the earlier ca_file stays.
    EXPECT_EQ(nubo_ke_set_root_certificate(ks.get(), empty.c_str(), nullptr), NUBO_ERR_PARAM);
    EXPECT_EQ(count_records("load ca file('" + empty + "') or path('null') error: "), 1) << log_text();
    EXPECT_STREQ(ks->ca_file, root.c_str());
    // The folder is stored without being checked here, and sits alongside the kept ca_file.
    ASSERT_EQ(nubo_ke_set_root_certificate(ks.get(), nullptr, "/no/such/folder"), NUBO_OK);
    EXPECT_STREQ(ks->ca_path, "/no/such/folder");
    EXPECT_STREQ(ks->ca_file, root.c_str());
}

TEST_F(ke_context_test, ClientHello)
{
    ke_ptr ks = new_context();
    int len = 0;
    // A null buffer still generates and stores the random; only the length is reported.
    ASSERT_EQ(nubo_ke_client_hello(ks.get(), nullptr, &len), NUBO_OK);
    EXPECT_EQ(len, 32);
    EXPECT_EQ(ks->client_random_len, 32);
    std::string first = to_hex(ks->client_random, 32);

    bytes out(32, 0xee);
    len = 31;
    // With room for 31 bytes the call fails, leaves len and the buffer untouched, yet still
    // replaces the stored random.
    EXPECT_EQ(nubo_ke_client_hello(ks.get(), out.data(), &len), NUBO_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(len, 31);
    EXPECT_EQ(out, bytes(32, 0xee));
    EXPECT_NE(to_hex(ks->client_random, 32), first) << "a new random all the same";
    EXPECT_EQ(count_records("client random buffer need 32 bytes"), 1);

    len = 32;
    ASSERT_EQ(nubo_ke_client_hello(ks.get(), out.data(), &len), NUBO_OK);
    EXPECT_EQ(to_hex(out), to_hex(ks->client_random, 32));
    EXPECT_EQ(nubo_ke_client_hello(nullptr, out.data(), &len), NUBO_ERR_PARAM);
}

TEST_F(ke_context_test, RsaSigningKeyIsRefused)
{
    ke_ptr ks = new_context();
    // The hello comes first so the failure can only come from the RSA signing certificate.
    client_hello(ks.get());
    pkey_ptr rsa = rsa_key();
    x509_ptr rsa_cert = make_cert(rsa.get(), {"rsa signer"});
    bytes cert = der(rsa_cert.get()), server_random = random_bytes(32), signature = random_bytes(256);
    bytes sealed;
    // An RSA signing key fails when verification is initialised, giving NUBO_ERR_INTERNAL rather
    // than a verify failure.
    EXPECT_EQ(key_exchange(ks.get(), {server_random, cert, cert, signature, true}, &sealed), NUBO_ERR_INTERNAL);
    EXPECT_EQ(count_records("client key exchange verify init error"), 1) << log_text();
}

// ---- Session operations ------------------------------------------------------------------

TEST_F(ke_context_test, SessionOperationsNeedAnExchange)
{
    ke_ptr ks = new_context();
    const bytes in = as_bytes("data");
    // With no exchange there are no wrapped session values, so each operation fails when
    // unwrapping them.
    for (auto op : {nubo_ke_encrypt, nubo_ke_decrypt, nubo_ke_hmac, nubo_ke_cmac}) {
        bytes out(300);
        int len = 300;
        EXPECT_EQ(op(ks.get(), in.data(), 4, out.data(), &len), NUBO_ERR_ENCRYPT);
        EXPECT_EQ(op(nullptr, in.data(), 4, out.data(), &len), NUBO_ERR_PARAM);
    }
    EXPECT_EQ(count_records("nubo_ke_encrypt(rv: 0x0a060005): wbsm4 decrypt key error"), 1);
    EXPECT_EQ(count_records("nubo_ke_decrypt(rv: 0x0a060005): wbsm4 decrypt key error"), 1);
    EXPECT_EQ(count_records("nubo_ke_hmac(rv: 0x0a060005): wbsm4 decrypt hmac_key error"), 1);
    EXPECT_EQ(count_records("nubo_ke_cmac(rv: 0x0a060005): wbsm4 decrypt cmac_key error"), 1);
    EXPECT_EQ(count_records("ks is null"), 4);
}

TEST_F(ke_context_test, SessionValuesMatchTheStockImplementation)
{
    // A context whose session values are wrapped from known bytes.
    ke_ptr ks = new_context();
    client_hello(ks.get());
    pkey_ptr enc = ec_key("SM2");
    // Only an encryption public key is set; no certificates and no signature are involved.
    ASSERT_EQ(nubo_ke_set_public_key(ks.get(), nullptr, 0, ec_point(enc.get()).data(), 65, nullptr), NUBO_OK);
    bytes server_random = random_bytes(32);
    int len = 0;
    // A null output skips returning the sealed pre-master key but still wraps the session values.
    ASSERT_EQ(nubo_ke_client_key_exchange(ks.get(), server_random.data(), 32, nullptr, 0, nullptr, 0, nullptr, 0,
                                          nullptr, &len),
              NUBO_OK);
    bytes key = unwrap(ks.get(), ks->wrapped_key, 32), iv = unwrap(ks.get(), ks->wrapped_iv, 32);
    bytes hmac_key = unwrap(ks.get(), ks->wrapped_hmac_key, 32), cmac_key = unwrap(ks.get(), ks->wrapped_cmac_key, 32);

    // Zero bytes are checked only for HMAC and CMAC; encryption needs at least one byte.
    for (size_t n : {0u, 1u, 16u, 20u, 1000u}) {
        bytes message = random_bytes(n);
        if (n > 0) {
            bytes sealed = session(nubo_ke_encrypt, ks.get(), message);
            EXPECT_EQ(sealed, reference::encrypt("SM4-CBC", key, iv, message, true)) << n;
            // Whole 16-byte blocks with at least one padding byte: 1 gives 16, 16 gives 32, 20
            // gives 32, 1000 gives 1008.
            EXPECT_EQ(sealed.size(), (n / 16 + 1) * 16);
            EXPECT_EQ(session(nubo_ke_decrypt, ks.get(), sealed), message);
        }
        EXPECT_EQ(session(nubo_ke_hmac, ks.get(), message), reference::hmac("SM3", hmac_key, message));
        EXPECT_EQ(session(nubo_ke_cmac, ks.get(), message), reference::cmac("SM4-CBC", cmac_key, message));
    }
}

} // namespace
