// The crypto library's start-up calls are the 1.1.1-era ones on purpose.
#define OPENSSL_SUPPRESS_DEPRECATED

#include <cstring>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "crypto/engine/sm_engine.h"
#include "pkg/openssl/pkg.h"

int pkg_init(void)
{
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS, nullptr);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    // After the stock registration, so that the system's names replace it.
    sm_engine_load();
    ERR_load_ERR_strings();
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    OPENSSL_init_ssl(0, nullptr);
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);

    // Seed the generator now rather than at the first key draw.
    char scratch[32] = {};
    pkg_rand_hex(static_cast<int>(sizeof(scratch)), scratch);
    OPENSSL_cleanse(scratch, sizeof(scratch));
    return 0;
}

void pkg_error_clear(void)
{
    ERR_clear_error();
}

const char *pkg_error_string(void)
{
    unsigned long err = ERR_get_error();
    if (err == 0)
        return "";
    const char *reason = ERR_reason_error_string(err);
    return reason != nullptr ? reason : "";
}
