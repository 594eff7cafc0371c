/*
 * Implements stock_scope by finding the SM engine in OpenSSL's engine list, unregistering its
 * digests and ciphers while the guard lives, and making it their default again afterwards.
 */
#define OPENSSL_SUPPRESS_DEPRECATED

#include "support/stock_scope.h"

#include <cstring>

#include "crypto/engine/sm_engine.h"

stock_scope::stock_scope() : engine_(nullptr)
{
    for (ENGINE *e = ENGINE_get_first(); e != nullptr; e = ENGINE_get_next(e))
        if (std::strcmp(ENGINE_get_id(e), SM_ENGINE_ID) == 0) {
            engine_ = e;
            ENGINE_unregister_digests(e);
            ENGINE_unregister_ciphers(e);
            // Leaving the loop early keeps the reference to e that ENGINE_get_next handed out; the
            // destructor releases it.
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
