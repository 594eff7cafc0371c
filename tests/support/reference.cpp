/*
 * Computes expected results for ciphers, GCM, HMAC, CMAC and digests with algorithms fetched from
 * OpenSSL's default provider. Each call runs inside a stock_scope, so the system's engine is set
 * aside for its duration. Every public function fetches its algorithm by name and makes one pass
 * over the whole input. Any failed step throws std::runtime_error through check. The deleter
 * template gives each fetched object or context a unique_ptr that frees it on every exit,
 * including throws.
 */
#include "support/reference.h"

#include <memory>
#include <stdexcept>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include "support/stock_scope.h"

namespace
{

// Binds the library's free function at compile time, so each pointer carries no deleter state.
template <typename T, void (*Free)(T *)> struct deleter {
    void operator()(T *p) const { Free(p); }
};
using cipher_ptr = std::unique_ptr<EVP_CIPHER, deleter<EVP_CIPHER, EVP_CIPHER_free>>;
using cipher_ctx_ptr = std::unique_ptr<EVP_CIPHER_CTX, deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using mac_ptr = std::unique_ptr<EVP_MAC, deleter<EVP_MAC, EVP_MAC_free>>;
using mac_ctx_ptr = std::unique_ptr<EVP_MAC_CTX, deleter<EVP_MAC_CTX, EVP_MAC_CTX_free>>;
using md_ptr = std::unique_ptr<EVP_MD, deleter<EVP_MD, EVP_MD_free>>;

void check(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(what);
}

cipher_ptr fetch_cipher(const std::string &name)
{
    // Fetches from the default library context with no property query. An unknown name throws.
    cipher_ptr cipher(EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr));
    check(cipher != nullptr, "cipher fetch");
    return cipher;
}

bytes run_mac(const char *mac_name, const char *param, const std::string &algorithm, const bytes &key,
              const bytes &data)
{
    mac_ptr mac(EVP_MAC_fetch(nullptr, mac_name, nullptr));
    check(mac != nullptr, "mac fetch");
    mac_ctx_ptr ctx(EVP_MAC_CTX_new(mac.get()));
    std::string alg = algorithm;
    // The algorithm name is copied because OSSL_PARAM_construct_utf8_string takes a non-const
    // pointer and only points at the string, which must live through EVP_MAC_init. Size 0 makes
    // the library measure the string itself.
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(param, alg.data(), 0), OSSL_PARAM_construct_end()};
    check(EVP_MAC_init(ctx.get(), key.data(), key.size(), params) == 1, "mac init");
    check(EVP_MAC_update(ctx.get(), data.data(), data.size()) == 1, "mac update");
    // EVP_MAX_MD_SIZE is room for any digest-sized HMAC and for a one-block CMAC. EVP_MAC_final
    // reports the real length.
    bytes out(EVP_MAX_MD_SIZE);
    size_t len = 0;
    check(EVP_MAC_final(ctx.get(), out.data(), &len, out.size()) == 1, "mac final");
    out.resize(len);
    return out;
}

} // namespace

namespace reference
{

bytes encrypt(const std::string &name, const bytes &key, const bytes &iv, const bytes &in, bool padding)
{
    // Constructed before the fetch and init, and destroyed after ctx and cipher, so the whole
    // operation runs without the engine.
    stock_scope stock;
    cipher_ptr cipher = fetch_cipher(name);
    cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
    // An empty IV is passed as null, for modes such as ECB that take none.
    check(EVP_EncryptInit_ex(ctx.get(), cipher.get(), nullptr, key.data(), iv.empty() ? nullptr : iv.data()) == 1,
          "encrypt init");
    // With padding off, input that is not a whole number of blocks makes EVP_EncryptFinal_ex fail
    // and throw.
    EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0);
    // 32 spare bytes cover the extra padding block. A 16-byte SM4-CBC input with padding gives 32
    // bytes.
    bytes out(in.size() + 32);
    int n = 0, m = 0;
    check(EVP_EncryptUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) == 1, "update");
    check(EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &m) == 1, "final");
    out.resize(static_cast<size_t>(n + m));
    return out;
}

bytes gcm_encrypt(const std::string &name, const bytes &key, const bytes &iv, const bytes &aad, const bytes &in)
{
    stock_scope stock;
    cipher_ptr cipher = fetch_cipher(name);
    cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
    // Init runs in two steps so the IV length can be set between choosing the cipher and loading
    // the key and IV. This lets IVs other than 12 bytes work.
    check(EVP_EncryptInit_ex(ctx.get(), cipher.get(), nullptr, nullptr, nullptr) == 1, "gcm init");
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(iv.size()), nullptr) == 1,
          "gcm iv length");
    check(EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), iv.data()) == 1, "gcm key");
    int n = 0, m = 0;
    if (!aad.empty())
        check(EVP_EncryptUpdate(ctx.get(), nullptr, &n, aad.data(), static_cast<int>(aad.size())) == 1, "aad");
    bytes out(in.size() + 16);
    check(EVP_EncryptUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) == 1, "update");
    check(EVP_EncryptFinal_ex(ctx.get(), out.data() + n, &m) == 1, "final");
    out.resize(static_cast<size_t>(n + m));
    bytes tag(16);
    // The tag can be read only after the final step. It is always 16 bytes, so a 10-byte plaintext
    // gives 26 bytes in total.
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, 16, tag.data()) == 1, "tag");
    out.insert(out.end(), tag.begin(), tag.end());
    return out;
}

bytes hmac(const std::string &digest_name, const bytes &key, const bytes &data)
{
    stock_scope stock;
    return run_mac("HMAC", OSSL_MAC_PARAM_DIGEST, digest_name, key, data);
}

bytes cmac(const std::string &cipher_name, const bytes &key, const bytes &data)
{
    stock_scope stock;
    return run_mac("CMAC", OSSL_MAC_PARAM_CIPHER, cipher_name, key, data);
}

bytes digest(const std::string &name, const bytes &data)
{
    stock_scope stock;
    md_ptr md(EVP_MD_fetch(nullptr, name.c_str(), nullptr));
    check(md != nullptr, "digest fetch");
    bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    // One-shot digest with no engine argument. The output is trimmed to the digest's size, for
    // example 32 bytes for SM3.
    check(EVP_Digest(data.data(), data.size(), out.data(), &len, md.get(), nullptr) == 1, "digest");
    out.resize(len);
    return out;
}

} // namespace reference
