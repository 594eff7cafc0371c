#include "nubo.h"

#include "nubo/internal/nubo_internal.h"
#include "os/os.h"
#include "pkg/openssl/pkg.h"

namespace
{

struct status_text {
    int32_t code;
    const char *text;
};

constexpr status_text kStatusTexts[] = {
    {NUBO_OK, "success"},
    {NUBO_ERR_FAILED, "failed"},
    {NUBO_ERR_NETWORK_IO_BLOCK, "network IO block"},
    {NUBO_ERR_LOCAL_IO_BLOCK, "local IO block"},
    {NUBO_ERR_UNKNOWN, "unknown error"},
    {NUBO_ERR_INTERNAL, "internal error"},
    {NUBO_ERR_NOT_SUPPORT, "not support"},
    {NUBO_ERR_PARAM, "input or output params error"},
    {NUBO_ERR_MEMORY, "memory error"},
    {NUBO_ERR_BUFFER_TOO_SMALL, "buffer too small"},
    {NUBO_ERR_NETWORK_REQUEST, "network request error"},
    {NUBO_ERR_NETWORK_RESPONSE, "network response error"},
    {NUBO_ERR_PIN_INCORRECT, "pin incorrect"},
    {NUBO_ERR_USER_NOT_EXIST, "user not exist"},
    {NUBO_ERR_DEVICE_NOT_EXIST, "device not exist"},
    {NUBO_ERR_KEYPAIR_NOT_EXIST, "keypair not exist"},
    {NUBO_ERR_KEYPAIR_GENERATE, "keypair generate error"},
    {NUBO_ERR_KEYPAIR_NOT_MATCH, "keypair not match"},
    {NUBO_ERR_CERT_NOT_EXIST, "certificate not exist"},
    {NUBO_ERR_CERT_NOT_MATCH, "certificate not match"},
    {NUBO_ERR_CERT_NOT_YET_VALID, "certificate not yet valid"},
    {NUBO_ERR_CERT_EXPIRED, "certificate expired"},
    {NUBO_ERR_CERT_FREEZE, "certificate freeze"},
    {NUBO_ERR_CERT_REVOKE, "certificate revoke"},
    {NUBO_ERR_HASH, "hash failed"},
    {NUBO_ERR_HMAC, "HMAC failed"},
    {NUBO_ERR_ENCODE, "encode failed"},
    {NUBO_ERR_DECODE, "decode failed"},
    {NUBO_ERR_ENCRYPT, "encrypt failed"},
    {NUBO_ERR_DECRYPT, "decrypt failed"},
    {NUBO_ERR_SIGN, "signture failed"},
    {NUBO_ERR_VERIFY, "verify signature failed"},
};

bool g_initialised = false;
// The socket layer counts starts and stops for the whole host process: stop
// only what this library started and has not stopped yet.
bool g_socket_started = false;

void stop_socket_layer()
{
    if (g_socket_started)
        os_socket_cleanup();
    g_socket_started = false;
}

} // namespace

nubo_status_t nubo_library_init(const nubo_config_t *cfg)
{
    if (g_initialised)
        return NUBO_OK;
    if (!g_socket_started)
        g_socket_started = os_socket_startup() == 0;
    pkg_init();

    nubo_status_t rv = nubo_init(cfg);
    if (rv == NUBO_OK) {
        g_initialised = true;
        return NUBO_OK;
    }
    pkg_error_clear();
    stop_socket_layer();
    g_initialised = false;
    nubo_deinit();
    return rv;
}

nubo_status_t nubo_library_cleanup(void)
{
    pkg_error_clear();
    stop_socket_layer();
    g_initialised = false;
    nubo_deinit();
    return NUBO_OK;
}

const char *nubo_strerror(int rv)
{
    for (const status_text &row : kStatusTexts)
        if (row.code == rv && row.text != nullptr)
            return row.text;
    return "nubo error undefined";
}

const char *nubo_version(void)
{
    return "2.0.2.0 " __DATE__ " " __TIME__;
}
