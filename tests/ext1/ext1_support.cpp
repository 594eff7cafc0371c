#define OPENSSL_SUPPRESS_DEPRECATED

#include "ext1_support.h"

#include <cstring>
#include <stdexcept>

#include "nubo.h"
#include "pkg/openssl/ossl_ptr.h"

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
