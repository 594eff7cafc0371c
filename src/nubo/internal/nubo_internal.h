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

/* The library's logger, null when there is no log. Only for reading its
 * settings: records go through nubo_log_write. */
log_t *nubo_logger(void);

/* Writes one record to the library's logger. Pages in several apartments
 * share the library, and one of them may restart it (with another log file)
 * while another writes: the logger is swapped and closed only under the same
 * lock. */
void nubo_log_write(int level, const char *src_path, int src_line, const void *dump, int dump_len, const char *fmt,
                    ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 6, 7)))
#endif
    ;

/* The text of a pointer in a record. */
static inline const void *nubo_ptr(const void *p)
{
    return p;
}

NUBO_END_DECLS

/* One ERROR record of a failing function: its name, the status it returns,
 * then the message. */
#define NUBO_LOG_FAILURE(func, rv, fmt, ...)                                                                           \
    nubo_log_write(NUBO_LOG_ERROR, __FILE_NAME__, __LINE__, NULL, 0, "%s(rv: 0x%08x): " fmt, (func), (rv),            \
                   ##__VA_ARGS__)

/* A DEBUG record with a hex dump; dropped under the library's ERROR mask. */
#define NUBO_LOG_DUMP(data, len, fmt, ...)                                                                             \
    nubo_log_write(NUBO_LOG_DEBUG, __FILE_NAME__, __LINE__, (data), (len), fmt, ##__VA_ARGS__)

#endif
