#include "nubo/internal/nubo_internal.h"

#include <cstring>

#include "os/os.h"

namespace
{

struct library_state {
    log_t *logger;
    char device_id[NUBO_DEVICE_ID_SIZE];
};

library_state g_state;

constexpr int kLoggerFlags = NUBO_LOG_FLAG_TIME | NUBO_LOG_FLAG_LEVEL | NUBO_LOG_FLAG_COLOR;

} // namespace

log_t *nubo_logger(void)
{
    return g_state.logger;
}

nubo_status_t nubo_init(const nubo_config_t *cfg)
{
    // No record means no log; a logger that cannot be opened means no log too.
    log_close(g_state.logger);
    g_state.logger = nullptr;
    if (cfg != nullptr) {
        g_state.logger = log_open(cfg->log_path, kLoggerFlags);
        log_set_level(g_state.logger, NUBO_LOG_ERROR);
    }

    if (os_get_device_id(g_state.device_id, sizeof(g_state.device_id)) != 0) {
        NUBO_LOG_FAILURE("nubo_init", NUBO_ERR_INTERNAL, "device id: %s", os_socket_strerror());
        return NUBO_ERR_INTERNAL;
    }
    log_write(NUBO_LOG_DEBUG, __FILE_NAME__, __LINE__, g_state.logger, nullptr, 0, "device id: %s", g_state.device_id);
    return NUBO_OK;
}

nubo_status_t nubo_deinit(void)
{
    log_close(g_state.logger);
    std::memset(&g_state, 0, sizeof(g_state));
    return NUBO_OK;
}
