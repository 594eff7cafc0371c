/*
 * Implements the logger's platform hooks on POSIX. The lock functions wrap a pthread mutex, and
 * the clock, process id and thread id queries wrap clock_gettime, localtime_r, getpid and the
 * gettid system call.
 */
#include "log/lock.h"
#include "log/log_sys.h"

#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

int lock_init(lock_t *lock)
{
    if (lock == nullptr)
        return -1;
    pthread_mutex_init(lock, nullptr);
    return 0;
}

int lock_enter(lock_t *lock)
{
    if (lock == nullptr)
        return -1;
    pthread_mutex_lock(lock);
    return 0;
}

int lock_leave(lock_t *lock)
{
    if (lock == nullptr)
        return -1;
    pthread_mutex_unlock(lock);
    return 0;
}

int lock_destroy(lock_t *lock)
{
    if (lock != nullptr)
        pthread_mutex_destroy(lock);
    return 0;
}

void log_sys_local_time(log_local_time_t *t)
{
    struct timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    struct tm local = {};
    // localtime_r fills this local struct, not shared static storage. tm_year counts from 1900 and
    // tm_mon from 0, hence the adjustments below.
    localtime_r(&now.tv_sec, &local);
    t->year = local.tm_year + 1900;
    t->month = local.tm_mon + 1;
    t->day = local.tm_mday;
    t->hour = local.tm_hour;
    t->minute = local.tm_min;
    t->second = local.tm_sec;
    // Nanoseconds divided by 1000000 give 0 to 999; e.g. 123456789 ns gives 123 ms.
    t->millisecond = static_cast<int>(now.tv_nsec / 1000000);
}

long log_sys_process_id(void)
{
    return static_cast<long>(getpid());
}

long log_sys_thread_id(void)
{
    return static_cast<long>(syscall(SYS_gettid));
}
