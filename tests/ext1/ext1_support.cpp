#define OPENSSL_SUPPRESS_DEPRECATED

#include "ext1_support.h"

#include <cstring>
#include <stdexcept>

#include "crypto/engine/sm_engine.h"

#include "nubo.h"
#include "pkg/openssl/ossl_ptr.h"

bytes from_hex(const std::string &hex)
{
    bytes out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string to_hex(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

std::string to_hex(const bytes &b)
{
    return to_hex(b.data(), b.size());
}

bytes pattern(size_t n, unsigned seed)
{
    bytes b(n);
    unsigned x = seed * 2654435761u + 1;
    for (auto &c : b) {
        x = x * 1103515245u + 12345u;
        c = static_cast<unsigned char>(x >> 16);
    }
    return b;
}

// The library's own start; the engine stays in place even when the start
// fails later (a machine without a network adapter) and undoes its steps.
void start_library()
{
    nubo_library_init(nullptr);
}

// Looked up in the engine list only: ENGINE_by_id would try to load a
// module of that name when the engine is not there.
stock_scope::stock_scope() : engine_(nullptr)
{
    for (ENGINE *e = ENGINE_get_first(); e != nullptr; e = ENGINE_get_next(e))
        if (std::strcmp(ENGINE_get_id(e), SM_ENGINE_ID) == 0) {
            engine_ = e;
            ENGINE_unregister_digests(e);
            ENGINE_unregister_ciphers(e);
            return;
        }
}

stock_scope::~stock_scope()
{
    if (engine_ == nullptr)
        return;
    ENGINE_set_default(engine_, ENGINE_METHOD_DIGESTS | ENGINE_METHOD_CIPHERS);
    ENGINE_free(engine_);
}

bytes run_stock_cipher(const char *name, const bytes &key, const bytes &iv, const bytes &in, bool enc)
{
    stock_scope stock;
    EVP_CIPHER *cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (cipher == nullptr)
        throw std::runtime_error(std::string("no stock cipher ") + name);
    bytes out = run_cipher(cipher, key, iv, in, enc);
    EVP_CIPHER_free(cipher);
    return out;
}

bytes run_cipher(const EVP_CIPHER *cipher, const bytes &key, const bytes &iv, const bytes &in, bool enc)
{
    nubo::cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
    bytes out(in.size() + 32);
    int n = 0, m = 0;
    if (!ctx || EVP_CipherInit_ex(ctx.get(), cipher, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx.get(), 0) != 1 ||
        EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) != 1 ||
        EVP_CipherFinal_ex(ctx.get(), out.data() + n, &m) != 1)
        throw std::runtime_error("cipher run failed");
    out.resize(static_cast<size_t>(n + m));
    return out;
}
