// Scoped ownership of crypto-library objects: each object is freed on every
// path by its own free function.
#ifndef NUBO_OSSL_PTR_H
#define NUBO_OSSL_PTR_H

#include <memory>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/cmac.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/x509.h>

namespace nubo
{

// The free function is a template argument, so each pointer type carries its deleter without
// stored state; unique_ptr calls it only for non-null pointers.
template <auto FreeFn> struct ossl_deleter {
    template <typename T> void operator()(T *p) const { FreeFn(p); }
};

template <typename T, auto FreeFn> using ossl_ptr = std::unique_ptr<T, ossl_deleter<FreeFn>>;

using bio_ptr = ossl_ptr<BIO, BIO_free_all>;
using bn_ptr = ossl_ptr<BIGNUM, BN_free>;
using cipher_ctx_ptr = ossl_ptr<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using md_ctx_ptr = ossl_ptr<EVP_MD_CTX, EVP_MD_CTX_free>;
using pkey_ctx_ptr = ossl_ptr<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using store_ctx_ptr = ossl_ptr<X509_STORE_CTX, X509_STORE_CTX_free>;

// OPENSSL_free is a macro, so this function gives the template a real address to call.
inline void ossl_string_free(char *s)
{
    OPENSSL_free(s);
}
using ossl_string_ptr = ossl_ptr<char, ossl_string_free>;

} // namespace nubo

#endif
