/* What the logger needs of the platform besides its lock: the local time and
 * the process and thread ids. */
#ifndef NUBO_LOG_SYS_H
#define NUBO_LOG_SYS_H

#include "nubo/nubo_decls.h"

NUBO_BEGIN_DECLS

typedef struct log_local_time_st {
    int year, month, day; /* month 1 to 12 */
    int hour, minute, second;
    int millisecond;
} log_local_time_t;

void log_sys_local_time(log_local_time_t *t);
long log_sys_process_id(void);
long log_sys_thread_id(void);

NUBO_END_DECLS

#endif
