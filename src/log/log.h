/* The library's file logger: one text record per call, to a file opened for
 * appending or to standard error, moved aside to "<path>.old" past 10 MiB. */
#ifndef NUBO_LOG_H
#define NUBO_LOG_H

#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>

#include "log/lock.h"
#include "nubo/nubo_decls.h"
#include "nubo/nubo_log_levels.h"

#define LOG_BUF_SIZE 8192
#define LOG_MAX_SIZE 0xA00000 /* 10 MiB */

NUBO_BEGIN_DECLS

typedef struct log_st {
    char *path;     /* null for standard error */
    char *old_path; /* path followed by ".old"; null for standard error */
    int32_t max_size;
    FILE *stream;
    int32_t is_stderr; /* standard error is never closed by the logger */
    int32_t level_mask;
    int32_t flags;
    char buf[LOG_BUF_SIZE]; /* the record being built, then the last record */
    lock_t lock;
} log_t;

/* A null path logs to standard error. Returns null on failure. */
log_t *log_open(const char *path, int flags);
void log_close(log_t *logger);
int log_set_level(log_t *logger, int mask);

/* Writes one record when all bits of level are in the logger's mask. A null
 * src_path writes no source prefix; a null dump or dump_len <= 0 no dump. */
void log_write(int level, const char *src_path, int src_line, log_t *logger, const void *dump, int dump_len,
               const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 7, 8)))
#endif
    ;

/* log_write with the values as a va_list. */
void log_vwrite(int level, const char *src_path, int src_line, log_t *logger, const void *dump, int dump_len,
                const char *fmt, va_list args)
#if defined(__GNUC__)
    __attribute__((format(printf, 7, 0)))
#endif
    ;

/* Appends formatted text to the record buffer, truncating like snprintf. */
void log_append(log_t *logger, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

NUBO_END_DECLS

#endif
