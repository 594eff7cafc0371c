/* A mutual-exclusion lock: a critical section on Windows, a mutex elsewhere.
 * Each function returns 0, or -1 for a null lock (nothing done). */
#ifndef NUBO_LOCK_H
#define NUBO_LOCK_H

#include "nubo/nubo_decls.h"

#ifdef _WIN32
#include <windows.h>
typedef CRITICAL_SECTION lock_t;
#else
#include <pthread.h>
typedef pthread_mutex_t lock_t;
#endif

NUBO_BEGIN_DECLS

int lock_init(lock_t *lock);
int lock_enter(lock_t *lock);
int lock_leave(lock_t *lock);
int lock_destroy(lock_t *lock); /* always 0 */

NUBO_END_DECLS

#endif
