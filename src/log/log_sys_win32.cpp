/*
 * Implements the same lock and system hooks on Windows. The lock is a critical section, and the
 * time and ids come from GetLocalTime, GetCurrentProcessId and GetCurrentThreadId.
 */
#include "log/lock.h"
#include "log/log_sys.h"

int lock_init(lock_t *lock)
{
    if (lock == nullptr)
        return -1;
    InitializeCriticalSection(lock);
    return 0;
}

int lock_enter(lock_t *lock)
{
    if (lock == nullptr)
        return -1;
    EnterCriticalSection(lock);
    return 0;
}

int lock_leave(lock_t *lock)
{
    if (lock == nullptr)
        return -1;
    LeaveCriticalSection(lock);
    return 0;
}

int lock_destroy(lock_t *lock)
{
    if (lock != nullptr)
        DeleteCriticalSection(lock);
    return 0;
}

void log_sys_local_time(log_local_time_t *t)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    // SYSTEMTIME already holds the full year, a 1-based month and milliseconds, so each field
    // copies across unchanged.
    t->year = now.wYear;
    t->month = now.wMonth;
    t->day = now.wDay;
    t->hour = now.wHour;
    t->minute = now.wMinute;
    t->second = now.wSecond;
    t->millisecond = now.wMilliseconds;
}

long log_sys_process_id(void)
{
    return static_cast<long>(GetCurrentProcessId());
}

long log_sys_thread_id(void)
{
    return static_cast<long>(GetCurrentThreadId());
}
