/*
 * Writes formatted log records to a file or to stderr. Under the logger's lock, log_vwrite first
 * rotates a file that has reached max_size. It then builds the whole record in logger->buf:
 * optional colour, time, level, source and process prefixes, then the message, then a hex dump.
 * The record goes out in one write. log_append and log_vappend add to the text already in buf, so
 * buf is cleared at the start of each record. Text longer than the buffer is cut by vsnprintf and
 * marked by close_record.
 */
#include "log/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "log/log_sys.h"

namespace
{

struct level_style {
    int level;
    const char *text;
    const char *colour;
};

// One colour sequence per known level. A level missing from this table prints UNDEF and gets no
// colour.
constexpr level_style kLevels[] = {
    {NUBO_LOG_EMERG, "EMERG", "\x1b[31m"}, {NUBO_LOG_ALERT, "ALERT", "\x1b[31m"},
    {NUBO_LOG_CRIT, "CRIT", "\x1b[31m"},   {NUBO_LOG_ERROR, "ERROR", "\x1b[31m"},
    {NUBO_LOG_WARN, "WARN", "\x1b[33m"},   {NUBO_LOG_NOTICE, "NOTICE", "\x1b[33m"},
    {NUBO_LOG_INFO, "INFO", "\x1b[36m"},   {NUBO_LOG_DEBUG, "DEBUG", "\x1b[32m"},
};
constexpr level_style kUndefined = {0, "UNDEF", ""};
constexpr char kColourReset[] = "\x1b[0m";
constexpr int kDumpColumns = 32;

const level_style &style_of(int level)
{
    for (const level_style &s : kLevels)
        if (s.level == level)
            return s;
    return kUndefined;
}

const char *base_name(const char *path)
{
    const char *slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

#if defined(__GNUC__)
__attribute__((format(printf, 2, 0)))
#endif
void log_vappend(log_t *logger, const char *fmt, va_list args)
{
    // Appends after the current text. vsnprintf stops one character short of the buffer's end and
    // keeps buf NUL-terminated, so once buf is full later appends add nothing.
    size_t n = std::strlen(logger->buf);
    std::vsnprintf(logger->buf + n, LOG_BUF_SIZE - n, fmt, args);
}

// Moves a full log file aside and starts a new one. The stream is closed
// first: an open file cannot be renamed on every platform. When the rename
// fails the logger goes on appending to the full file; when the new file
// cannot be made, to the moved one.
void rotate_if_full(log_t *logger)
{
    if (logger->path == nullptr || logger->old_path == nullptr)
        return;
    // A position of 0 or less, from an empty file or a failed ftell, never triggers rotation.
    long position = std::ftell(logger->stream);
    if (position <= 0)
        return;
    // The size counts the file's length plus the text still in buf; at max_size or above, the file
    // is rotated.
    int64_t size = static_cast<int64_t>(position) + static_cast<int64_t>(std::strlen(logger->buf));
    if (size < logger->max_size)
        return;
    std::fclose(logger->stream);
    bool moved = std::rename(logger->path, logger->old_path) == 0;
    logger->stream = std::fopen(logger->path, moved ? "w" : "a+");
    if (logger->stream == nullptr && moved)
        logger->stream = std::fopen(logger->old_path, "a+");
}

void append_prefixes(log_t *logger, int level, const char *src_path, int src_line)
{
    const level_style &style = style_of(level);
    // Colour is used only when the flag is set and the level is in the table; the reset sequence
    // closes it after the prefixes.
    bool coloured = (logger->flags & NUBO_LOG_FLAG_COLOR) != 0 && style.level != 0;
    if (coloured)
        log_append(logger, "%s", style.colour);
    if (logger->flags & NUBO_LOG_FLAG_TIME) {
        log_local_time_t t = {};
        log_sys_local_time(&t);
        // Microseconds are milliseconds times 1000, printed in six digits: 42 ms prints as
        // .042000.
        log_append(logger, "[%04d-%02d-%02d %02d:%02d:%02d.%06ld]", t.year, t.month, t.day, t.hour, t.minute, t.second,
                   static_cast<long>(t.millisecond) * 1000);
    }
    if (logger->flags & NUBO_LOG_FLAG_LEVEL)
        log_append(logger, "[%s]", style.text);
    if (src_path != nullptr)
        log_append(logger, "[%s:%d]", base_name(src_path), src_line);
    if (logger->flags & NUBO_LOG_FLAG_PID)
        log_append(logger, "[%ld:%ld]", log_sys_process_id(), log_sys_thread_id());
    if (coloured)
        log_append(logger, "%s", kColourReset);
}

// One row per 32 bytes: hex columns, then the printable characters.
void append_dump(log_t *logger, const unsigned char *dump, int dump_len)
{
    // With dump_len 3, the row holds "aa:bb:cc " and 29 blank columns of three spaces each. Then
    // come four spaces and the three characters, with non-printing bytes shown as '.'.
    for (int row = 0; row < dump_len; row += kDumpColumns) {
        log_append(logger, "    ");
        for (int col = 0; col < kDumpColumns; ++col) {
            int i = row + col;
            if (i >= dump_len)
                log_append(logger, "   ");
            else
                log_append(logger, i == dump_len - 1 ? "%02x " : "%02x:", dump[i]);
        }
        log_append(logger, "    ");
        for (int col = 0; col < kDumpColumns; ++col) {
            int i = row + col;
            if (i >= dump_len)
                log_append(logger, " ");
            else
                log_append(logger, "%c", dump[i] >= 0x20 && dump[i] <= 0x7e ? dump[i] : '.');
        }
        log_append(logger, "\n");
    }
}

// A full buffer ends in "...\n"; any other record ends in its line feed.
size_t close_record(log_t *logger)
{
    size_t n = std::strlen(logger->buf);
    // A buffer filled by vsnprintf holds LOG_BUF_SIZE - 1 characters, and its last four become
    // "...\n". Otherwise the last character, normally the record's own line feed, is set to a line
    // feed.
    if (n == LOG_BUF_SIZE - 1) {
        std::memset(logger->buf + n - 4, '.', 3);
        logger->buf[n - 1] = '\n';
    } else if (n >= 1) {
        logger->buf[n - 1] = '\n';
    }
    return n;
}

void wipe(void *p, size_t n)
{
    // The writes are volatile so that the zeroing is not dropped as a store to memory about to be
    // freed.
    volatile unsigned char *v = static_cast<volatile unsigned char *>(p);
    while (n-- > 0)
        *v++ = 0;
}

} // namespace

log_t *log_open(const char *path, int flags)
{
    log_t *logger = static_cast<log_t *>(std::calloc(1, sizeof(log_t)));
    if (logger == nullptr)
        return nullptr;
    // A new logger passes only levels whose bits all lie in NUBO_LOG_DEBUG, until log_set_level
    // changes the mask.
    logger->level_mask = NUBO_LOG_DEBUG;
    logger->flags = flags;
    logger->max_size = LOG_MAX_SIZE;

    // A null path logs to stderr with no rotation, since path and old_path stay null.
    if (path == nullptr) {
        logger->stream = stderr;
        logger->is_stderr = 1;
        lock_init(&logger->lock);
        return logger;
    }

    size_t len = std::strlen(path);
    logger->stream = std::fopen(path, "a+");
    logger->path = static_cast<char *>(std::malloc(len + 1));
    // Leaves room for the path, ".old" and the NUL; snprintf fills in the name below.
    logger->old_path = static_cast<char *>(std::malloc(len + 5));
    if (logger->stream == nullptr || logger->path == nullptr || logger->old_path == nullptr) {
        if (logger->stream != nullptr) {
            std::fflush(logger->stream);
            std::fclose(logger->stream);
        }
        std::free(logger->path);
        std::free(logger->old_path);
        std::free(logger);
        return nullptr;
    }
    std::memcpy(logger->path, path, len + 1);
    std::snprintf(logger->old_path, len + 5, "%s.old", path);
    lock_init(&logger->lock);
    return logger;
}

void log_close(log_t *logger)
{
    if (logger == nullptr)
        return;
    std::free(logger->path);
    std::free(logger->old_path);
    if (!logger->is_stderr && logger->stream != nullptr) {
        std::fflush(logger->stream);
        std::fclose(logger->stream);
    }
    lock_destroy(&logger->lock);
    // The last record may hold dumped key material.
    wipe(logger->buf, sizeof(logger->buf));
    std::free(logger);
}

int log_set_level(log_t *logger, int mask)
{
    if (logger == nullptr)
        return -1;
    logger->level_mask = mask;
    return 0;
}

void log_append(log_t *logger, const char *fmt, ...)
{
    if (logger == nullptr || fmt == nullptr)
        return;
    va_list args;
    va_start(args, fmt);
    log_vappend(logger, fmt, args);
    va_end(args);
}

void log_write(int level, const char *src_path, int src_line, log_t *logger, const void *dump, int dump_len,
               const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    log_vwrite(level, src_path, src_line, logger, dump, dump_len, fmt, args);
    va_end(args);
}

void log_vwrite(int level, const char *src_path, int src_line, log_t *logger, const void *dump, int dump_len,
                const char *fmt, va_list args)
{
    // A record is written only when every bit of its level is in level_mask.
    if (logger == nullptr || (logger->level_mask & level) != level || logger->stream == nullptr)
        return;

    // The lock covers rotation, the shared buffer and the write, so records from different threads
    // never interleave.
    lock_enter(&logger->lock);
    rotate_if_full(logger);
    if (logger->stream == nullptr) { // the file could be opened neither anew nor again
        lock_leave(&logger->lock);
        return;
    }
    // Clears the previous record, whose length rotate_if_full has just counted, so that each
    // record starts empty.
    std::memset(logger->buf, 0, sizeof(logger->buf));

    append_prefixes(logger, level, src_path, src_line);
    log_append(logger, " ");
    log_vappend(logger, fmt, args);
    log_append(logger, "\n");
    if (dump != nullptr && dump_len > 0)
        append_dump(logger, static_cast<const unsigned char *>(dump), dump_len);

    size_t n = close_record(logger);
    std::fwrite(logger->buf, 1, n, logger->stream);
    std::fflush(logger->stream);
    lock_leave(&logger->lock);
}
