// The whole key exchange against the reference server, with SM2 and with RSA
// encryption keys.
#include <gtest/gtest.h>

#include <string>

#include "nubo.h"
#include "nubo/nubo_ke_internal.h"
#include "support/fixtures.h"
#include "support/ke_client.h"
#include "support/peer_client.h"
#include "support/test_support.h"

namespace {

using namespace fixtures;

// ---- The exchange against the reference server ------------------------------------------

class ke_exchange_test : public library_with_log, public ::testing::WithParamInterface<const char *> {
  protected:
    // The base SetUp runs first so the library and log are ready before the context is created;
    // each test then starts from its own fresh context.
    void SetUp() override
    {
        library_with_log::SetUp();
        ks_ = new_context();
    }

    // The server's answer to a fresh client hello, certificates in the signed form.
    answer_input answer(const std::string &form = "der")
    {
        // The server's answer is tied to this client random, so every call starts a new hello, and
        // the context keeps only the latest random.
        bytes client_random = client_hello(ks_.get());
        peer_server::answer_t a = server_.answer(client_random, form);
        // Fields are server random, signing certificate, encryption certificate and signature,
        // with both certificates read from files in the requested form.
        return {a.server_random, server_.file_bytes("sig." + form), server_.file_bytes("enc." + form), a.signature};
    }

    void set_root(const std::string &name)
    {
        // A fatal assertion inside a helper returns only from the helper; the calling test keeps
        // running after a failure here.
        ASSERT_EQ(nubo_ke_set_root_certificate(ks_.get(), server_.file(name).c_str(), nullptr), NUBO_OK);
    }

    // The parameter is "sm2" or "rsa", as instantiated at the end of the file, and chooses the
    // server's encryption key type.
    peer_server server_{GetParam()};
    ke_ptr ks_;
};

TEST_P(ke_exchange_test, WholeExchangeAndSessionWithTheServer)
{
    // The root file holds the self-signed root and the intermediate, so the
    // whole chain is built.
    std::string bundle = server_.file("bundle.pem");
    // Root first, then intermediate, concatenated into one PEM file.
    bytes intermediate = server_.file_bytes("intermediate.pem");
    bytes both = server_.file_bytes("root.pem");
    both.insert(both.end(), intermediate.begin(), intermediate.end());
    write_file(bundle, both);
    set_root("bundle.pem");
    answer_input a = answer();
    bytes sealed;
    // On failure the captured log is printed to show which step of the exchange refused.
    ASSERT_EQ(key_exchange(ks_.get(), a, &sealed), NUBO_OK) << log_text();
    bytes pre_master_key = server_.finish(sealed);
    // The server decrypts the sealed bytes and must recover the same 48-byte pre-master key the
    // context holds.
    EXPECT_EQ(to_hex(pre_master_key), to_hex(ks_->pre_master_key, 48));

    const bytes message = as_bytes("a message from the page, a little longer than one block");
    bytes ciphertext = session(nubo_ke_encrypt, ks_.get(), message);
    // The message is 55 bytes; padding to whole 16-byte blocks gives (55 / 16 + 1) * 16 = 64
    // bytes.
    EXPECT_EQ(ciphertext.size(), 64u);
    EXPECT_EQ(server_.session("decrypt", ciphertext), message);
    // Key and IV are reused from the session values, so the same message always encrypts to the
    // same bytes.
    EXPECT_EQ(session(nubo_ke_encrypt, ks_.get(), message), ciphertext) << "the IV restarts for every message";

    const bytes reply = as_bytes("the server's reply");
    EXPECT_EQ(session(nubo_ke_decrypt, ks_.get(), server_.session("encrypt", reply)), reply);
    EXPECT_EQ(session(nubo_ke_hmac, ks_.get(), message), server_.session("hmac", message));
    EXPECT_EQ(session(nubo_ke_cmac, ks_.get(), message), server_.session("cmac", message));
    // An SM3 HMAC is 32 bytes and a CMAC over a 16-byte block cipher is 16 bytes.
    EXPECT_EQ(session(nubo_ke_hmac, ks_.get(), message).size(), 32u);
    EXPECT_EQ(session(nubo_ke_cmac, ks_.get(), message).size(), 16u);

    // The wrapped values unwrap to the derived bytes in their split.
    bytes derived;
    // Each of the four session values is wrapped to 32 bytes; unwrapped in this order they must
    // concatenate to the server's derived session bytes.
    for (auto [wrapped, len] :
         {std::pair{ks_->wrapped_key, ks_->wrapped_key_len}, std::pair{ks_->wrapped_iv, ks_->wrapped_iv_len},
          std::pair{ks_->wrapped_hmac_key, ks_->wrapped_hmac_key_len},
          std::pair{ks_->wrapped_cmac_key, ks_->wrapped_cmac_key_len}}) {
        EXPECT_EQ(len, 32);
        bytes value = unwrap(ks_.get(), wrapped, len);
        derived.insert(derived.end(), value.begin(), value.end());
    }
    EXPECT_EQ(derived, server_.file_bytes("session"));
}

// The signature is checked over the certificate bytes as handed in, so PEM certificates pass when
// the server signed the PEM text.
TEST_P(ke_exchange_test, PemCertificatesSignedAsPem)
{
    answer_input a = answer("pem");
    bytes sealed;
    ASSERT_EQ(key_exchange(ks_.get(), a, &sealed), NUBO_OK) << log_text();
    // finish must run so the server holds the session values before it can decrypt.
    server_.finish(sealed);
    const bytes message = as_bytes("x");
    EXPECT_EQ(server_.session("decrypt", session(nubo_ke_encrypt, ks_.get(), message)), message);
}

TEST_P(ke_exchange_test, AnswerFailures)
{
    answer_input good = answer();
    bytes sealed;

    answer_input wrong_signature = good;
    // One flipped bit in the signature must fail the final verify step and write exactly one
    // matching record.
    wrong_signature.signature[10] ^= 0x01;
    EXPECT_EQ(key_exchange(ks_.get(), wrong_signature, &sealed), NUBO_ERR_VERIFY);
    EXPECT_EQ(count_records("nubo_ke_client_key_exchange(rv: 0x0a060008): client key exchange verify final error"), 1);

    answer_input other_form = good;
    other_form.enc_cert = server_.file_bytes("enc.pem");
    // Swapping in the PEM form of the same certificate changes the signed bytes, so verification
    // fails.
    EXPECT_EQ(key_exchange(ks_.get(), other_form, &sealed), NUBO_ERR_VERIFY) << "the signed bytes are the DER ones";

    answer_input short_signature = good;
    short_signature.signature.clear();
    EXPECT_EQ(key_exchange(ks_.get(), short_signature, &sealed), NUBO_ERR_VERIFY) << "an empty signature";

    answer_input long_random = good;
    long_random.server_random.push_back(0);
    // A 33-byte server random exceeds the 32-byte limit and is refused before anything is stored.
    int before = ks_->server_random_len;
    EXPECT_EQ(key_exchange(ks_.get(), long_random, &sealed), NUBO_ERR_PARAM);
    EXPECT_EQ(count_records("input server random 33 bytes oversize 32 bytes"), 1);
    EXPECT_EQ(ks_->server_random_len, before) << "nothing stored";

    answer_input garbage_cert = good;
    // Random bytes fail certificate parsing, which reports NUBO_ERR_PARAM rather than a verify
    // failure.
    garbage_cert.sig_cert = random_bytes(100);
    EXPECT_EQ(key_exchange(ks_.get(), garbage_cert, &sealed), NUBO_ERR_PARAM);
    EXPECT_EQ(count_records("parse server sign certificate error"), 1);

    // None of the failures cleared the hello random or other state the exchange needs, so the same
    // context still succeeds.
    EXPECT_EQ(key_exchange(ks_.get(), good, &sealed), NUBO_OK) << "the good answer still works";
}

TEST_P(ke_exchange_test, RootCheck)
{
    set_root("other-root.pem");
    answer_input a = answer();
    bytes sealed;
    EXPECT_EQ(key_exchange(ks_.get(), a, &sealed), NUBO_ERR_VERIFY) << "a signing certificate outside the root";
    EXPECT_EQ(count_records("verify server sign ceritifacte error: "), 1);

    // With the intermediate as the only root, a chain that stops below the self-signed root is
    // still accepted.
    set_root("intermediate.pem");
    EXPECT_EQ(key_exchange(ks_.get(), a, &sealed), NUBO_OK) << "partial chains are accepted";

    answer_input enc_only = a;
    enc_only.sig_cert.clear();
    enc_only.with_signature = false;
    // With a root configured, omitting the signing certificate is refused even without a signature
    // to check.
    EXPECT_EQ(key_exchange(ks_.get(), enc_only, &sealed), NUBO_ERR_VERIFY) << "a root needs the signing certificate";

    answer_input no_certs = enc_only;
    no_certs.enc_cert.clear();
    // The encryption certificate given in advance stands in for the missing one; with no
    // certificates in the answer there is nothing to check against the root.
    ASSERT_EQ(nubo_ke_set_certificate(ks_.get(), nullptr, 0, server_.file("enc.pem").c_str(), 0, nullptr), NUBO_OK);
    EXPECT_EQ(key_exchange(ks_.get(), no_certs, &sealed), NUBO_OK) << "nothing to check against the root";
}

TEST_P(ke_exchange_test, KeysGivenInAdvance)
{
    answer_input a = answer();
    // Mixed forms are accepted: the signing certificate as PEM, the encryption certificate as DER,
    // both by file name.
    ASSERT_EQ(nubo_ke_set_certificate(ks_.get(), server_.file("sig.pem").c_str(), 0, server_.file("enc.der").c_str(), 0,
                                      nullptr),
              NUBO_OK);
    answer_input bare = a;
    bare.sig_cert.clear();
    bare.enc_cert.clear();
    bytes sealed;
    EXPECT_EQ(key_exchange(ks_.get(), bare, &sealed), NUBO_ERR_VERIFY)
        << "the signature covered certificates that are not handed in now";
    // Without a signature the certificates set in advance are used and the exchange completes.
    bare.with_signature = false;
    ASSERT_EQ(key_exchange(ks_.get(), bare, &sealed), NUBO_OK);
    server_.finish(sealed);
    const bytes message = as_bytes("through the certificate given in advance");
    EXPECT_EQ(server_.session("decrypt", session(nubo_ke_encrypt, ks_.get(), message)), message);
}

TEST_P(ke_exchange_test, ExchangeStateFailures)
{
    answer_input a = answer();
    bytes sealed;

    ke_ptr no_hello = new_context();
    // The context has no hello random; the encryption step still runs first, as the pre-master
    // length of 48 shows.
    EXPECT_EQ(key_exchange(no_hello.get(), {a.server_random, {}, a.enc_cert, {}, false}, &sealed), NUBO_ERR_FAILED);
    EXPECT_EQ(count_records("nubo_ke_key_exchange(rv: 0x0a000001): no client hello random"), 1);
    EXPECT_EQ(no_hello->pre_master_key_len, 48) << "the failure comes after the encryption";

    EXPECT_EQ(key_exchange(ks_.get(), {{}, {}, a.enc_cert, {}, false}, &sealed), NUBO_ERR_FAILED);
    EXPECT_EQ(count_records("no server hello random"), 1);

    // Neither an encryption certificate in the answer nor one set in advance, so the exchange
    // stops before any session value is wrapped.
    EXPECT_EQ(key_exchange(ks_.get(), {a.server_random, {}, {}, {}, false}, &sealed), NUBO_ERR_FAILED);
    EXPECT_EQ(count_records("no encrypt usage certificate or key set"), 1);
    EXPECT_EQ(ks_->wrapped_key_len, 0) << "no session values";

    answer_input unsigned_answer = a;
    unsigned_answer.sig_cert.clear();
    // The copied answer still asks for a signature check but has no signing certificate to check
    // it with.
    EXPECT_EQ(key_exchange(ks_.get(), unsigned_answer, &sealed), NUBO_ERR_FAILED);
    EXPECT_EQ(count_records("no sign usage certificate or key set"), 1);

    int len = 0;
    // A null output with a length pointer still completes the exchange and reports the size the
    // sealed key needs.
    ASSERT_EQ(nubo_ke_client_key_exchange(ks_.get(), a.server_random.data(), 32, nullptr, 0, a.enc_cert.data(),
                                          static_cast<int>(a.enc_cert.size()), nullptr, 0, nullptr, &len),
              NUBO_OK)
        << "a null output completes the exchange";
    EXPECT_GT(len, 0);
    EXPECT_EQ(ks_->wrapped_key_len, 32);

    bytes small(len);
    int room = 16;
    // Sixteen bytes are too few for the sealed pre-master key, which surfaces as NUBO_ERR_ENCRYPT
    // from the encryption step.
    EXPECT_EQ(nubo_ke_client_key_exchange(ks_.get(), a.server_random.data(), 32, nullptr, 0, a.enc_cert.data(),
                                          static_cast<int>(a.enc_cert.size()), nullptr, 0, small.data(), &room),
              NUBO_ERR_ENCRYPT);
    EXPECT_EQ(count_records("client key exchange encrypt pre master key("), 1);
    EXPECT_EQ(nubo_ke_client_key_exchange(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, nullptr),
              NUBO_ERR_PARAM);
}

// Every test above runs twice, once against a server with an SM2 encryption key and once with an
// RSA one.
INSTANTIATE_TEST_SUITE_P(encryption_keys, ke_exchange_test, ::testing::Values("sm2", "rsa"));

} // namespace
