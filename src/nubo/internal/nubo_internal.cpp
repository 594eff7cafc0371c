/*
 * Holds the library's process-wide logger and device id. nubo_init swaps in a fresh logger and
 * then reads the device id; nubo_deinit swaps in null and zeroes the id. Every swap is made under
 * g_logger_lock, which nubo_log_write also holds for the whole of each record it writes.
 */
#include "nubo/internal/nubo_internal.h"

#include <cstdarg>
#include <cstring>
#include <mutex>

#include "os/os.h"

namespace
{

struct library_state {
    log_t *logger;
    char device_id[NUBO_DEVICE_ID_SIZE];
};

library_state g_state;
std::mutex g_logger_lock; // guards g_state.logger: swapping, closing, writing

// Swaps in a new logger and closes the old one.
void replace_logger(log_t *logger)
{
    log_t *old = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_logger_lock);
        old = g_state.logger;
        g_state.logger = logger;
    }
    // The close happens after the lock is released. Once swapped out, the old logger is out of
    // reach of nubo_log_write, because each of its calls reads g_state.logger under the lock.
    log_close(old);
}

constexpr int kLoggerFlags = NUBO_LOG_FLAG_TIME | NUBO_LOG_FLAG_LEVEL | NUBO_LOG_FLAG_COLOR;

} // namespace

log_t *nubo_logger(void)
{
    return g_state.logger;
}

void nubo_log_write(int level, const char *src_path, int src_line, const void *dump, int dump_len, const char *fmt,
                    ...)
{
    std::lock_guard<std::mutex> guard(g_logger_lock);
    va_list args;
    va_start(args, fmt);
    log_vwrite(level, src_path, src_line, g_state.logger, dump, dump_len, fmt, args);
    va_end(args);
}

nubo_status_t nubo_init(const nubo_config_t *cfg)
{
    // No record means no log; a logger that cannot be opened means no log too.
    log_t *logger = nullptr;
    if (cfg != nullptr) {
        logger = log_open(cfg->log_path, kLoggerFlags);
        log_set_level(logger, NUBO_LOG_ERROR);
    }
    replace_logger(logger);

    if (os_get_device_id(g_state.device_id, sizeof(g_state.device_id)) != 0) {
        NUBO_LOG_FAILURE("nubo_init", NUBO_ERR_INTERNAL, "device id: %s", os_socket_strerror());
        return NUBO_ERR_INTERNAL;
    }
    log_write(NUBO_LOG_DEBUG, __FILE_NAME__, __LINE__, g_state.logger, nullptr, 0, "device id: %s", g_state.device_id);
    return NUBO_OK;
}

nubo_status_t nubo_deinit(void)
{
    replace_logger(nullptr);
    // The id is cleared so a later nubo_init starts from an empty buffer.
    std::memset(g_state.device_id, 0, sizeof(g_state.device_id));
    return NUBO_OK;
}
