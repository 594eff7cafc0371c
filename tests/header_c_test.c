/* The public headers, and the internal C interfaces, compile as plain C. */
#include "nubo.h"
#include "log/log.h"
#include "os/os.h"
#include "pkg/openssl/pkg.h"

/* Only has to compile as C; the returned expression also checks that the listed enumerators keep
   their values and that alg is each config's first member, because the braces fill members in
   declaration order. */
int nubo_headers_compile_as_c(void)
{
    nubo_config_t cfg = {0};
    nubo_cipher_config_t cipher = {NUBO_CIPHER_SM4, NUBO_MODE_CBC, NUBO_PADDING_PKCS7, 0, 0, 0, 0, 0, 0, 0, 0};
    nubo_hmac_config_t hmac = {NUBO_HASH_SM3, 0, 0};
    nubo_cmac_config_t cmac = {NUBO_CIPHER_AES128, 0, 0};
    nubo_status_t (*start)(const nubo_config_t *) = nubo_library_init;
    /* Declaring one makes the internal pkg type complete in C as well. */
    pkg_cipher_info_t info;
    (void)info;
    return cfg.log_path == 0 && cipher.alg == 1 && hmac.alg == 1 && cmac.alg == 5 && start != 0 &&
           NUBO_LOG_ERROR == 15 && NUBO_ERR_VERIFY == 0x0a060008;
}
