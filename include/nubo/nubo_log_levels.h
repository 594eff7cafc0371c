/* Log levels and logger flags. Levels are cumulative masks: a record is
 * written when all bits of its level are set in the logger's mask. */
#ifndef NUBO_LOG_LEVELS_H
#define NUBO_LOG_LEVELS_H

#define NUBO_LOG_EMERG 1
#define NUBO_LOG_ALERT 3
#define NUBO_LOG_CRIT 7
#define NUBO_LOG_ERROR 15
#define NUBO_LOG_WARN 31
#define NUBO_LOG_NOTICE 63
#define NUBO_LOG_INFO 127
#define NUBO_LOG_DEBUG 255

#define NUBO_LOG_FLAG_TIME 0x02
#define NUBO_LOG_FLAG_LEVEL 0x04
#define NUBO_LOG_FLAG_PID 0x10
#define NUBO_LOG_FLAG_COLOR 0x20

#endif
