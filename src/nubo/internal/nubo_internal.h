/* The library's global state and the records every public function writes. */
#ifndef NUBO_INTERNAL_H
#define NUBO_INTERNAL_H

#include "log/log.h"
#include "nubo.h"

#define NUBO_DEVICE_ID_SIZE 256

NUBO_BEGIN_DECLS

/* Opens the logger (when cfg is given) and reads the device id.
 * NUBO_OK, or NUBO_ERR_INTERNAL when the machine has no network adapter. */
nubo_status_t nubo_init(const nubo_config_t *cfg);
/* Closes the logger and zeroes the global state. Always NUBO_OK. */
nubo_status_t nubo_deinit(void);

/* The library's logger, null when there is no log. */
log_t *nubo_logger(void);

NUBO_END_DECLS

/* One ERROR record of a failing function: its name, the status it returns,
 * then the message. */
#define NUBO_LOG_FAILURE(func, rv, fmt, ...)                                                                           \
    log_write(NUBO_LOG_ERROR, __FILE_NAME__, __LINE__, nubo_logger(), NULL, 0, "%s(rv: 0x%08x): " fmt, (func), (rv),   \
              ##__VA_ARGS__)

/* A DEBUG record with a hex dump; dropped under the library's ERROR mask. */
#define NUBO_LOG_DUMP(data, len, fmt, ...)                                                                             \
    log_write(NUBO_LOG_DEBUG, __FILE_NAME__, __LINE__, nubo_logger(), (data), (len), fmt, ##__VA_ARGS__)

#endif
