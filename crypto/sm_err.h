/* Failure lines of the extensions' own functions: "%s %s:%u - " (function,
 * source path, line) and the kit's status text or the C library's error.
 * They go to standard error, never to the crypto library's error queue. */
#ifndef CRYPTO_SM_ERR_H
#define CRYPTO_SM_ERR_H

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include "ippcp/ippcp_types.h"

#define SM_PRINT_STATUS(fn, sts) \
    fprintf(stderr, "%s %s:%u - %s\n", (fn), __FILE__, 0u + __LINE__, ippcpGetStatusString(sts))

#define SM_PRINT_ERRNO(fn)                                                                    \
    do {                                                                                      \
        int sm_err_ = errno;                                                                  \
        fprintf(stderr, "%s %s:%u - %d:%s\n", (fn), __FILE__, 0u + __LINE__, sm_err_,    \
                strerror(sm_err_));                                                           \
    } while (0)

#endif
