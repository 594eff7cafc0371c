/* Library start and shutdown, status codes and their texts, the version. */
#ifndef NUBO_BASE_H
#define NUBO_BASE_H

#include <stdint.h>

#include "nubo_decls.h"

NUBO_BEGIN_DECLS

/* 0 is success; a failure is 0x0AGGRRRR: library mark, group, reason. */
typedef int32_t nubo_status_t;

#define NUBO_OK 0x00000000
#define NUBO_ERR_FAILED 0x0a000001
#define NUBO_ERR_NETWORK_IO_BLOCK 0x0a000002
#define NUBO_ERR_LOCAL_IO_BLOCK 0x0a000003
#define NUBO_ERR_UNKNOWN 0x0a000004
#define NUBO_ERR_INTERNAL 0x0a000005
#define NUBO_ERR_NOT_SUPPORT 0x0a000006
#define NUBO_ERR_PARAM 0x0a000007
#define NUBO_ERR_MEMORY 0x0a000008
#define NUBO_ERR_BUFFER_TOO_SMALL 0x0a000009
#define NUBO_ERR_NETWORK_REQUEST 0x0a00000a
#define NUBO_ERR_NETWORK_RESPONSE 0x0a00000b
#define NUBO_ERR_PIN_INCORRECT 0x0a010001
#define NUBO_ERR_USER_NOT_EXIST 0x0a020000
#define NUBO_ERR_DEVICE_NOT_EXIST 0x0a030000
#define NUBO_ERR_KEYPAIR_NOT_EXIST 0x0a040000
#define NUBO_ERR_KEYPAIR_GENERATE 0x0a040001
#define NUBO_ERR_KEYPAIR_NOT_MATCH 0x0a040002
#define NUBO_ERR_CERT_NOT_EXIST 0x0a050000
#define NUBO_ERR_CERT_NOT_MATCH 0x0a050001
#define NUBO_ERR_CERT_NOT_YET_VALID 0x0a050002
#define NUBO_ERR_CERT_EXPIRED 0x0a050003
#define NUBO_ERR_CERT_FREEZE 0x0a050004
#define NUBO_ERR_CERT_REVOKE 0x0a050005
#define NUBO_ERR_HASH 0x0a060000
#define NUBO_ERR_HMAC 0x0a060001
#define NUBO_ERR_CMAC 0x0a060002 /* has no text of its own */
#define NUBO_ERR_ENCODE 0x0a060003
#define NUBO_ERR_DECODE 0x0a060004
#define NUBO_ERR_ENCRYPT 0x0a060005
#define NUBO_ERR_DECRYPT 0x0a060006
#define NUBO_ERR_SIGN 0x0a060007
#define NUBO_ERR_VERIFY 0x0a060008

/* The start record. A null log_path logs to standard error; no record at all
 * means no log. The path is in the ANSI code page on Windows. */
typedef struct nubo_config_st {
    const char *log_path;
} nubo_config_t;

/* Starts the library once; a second call while started returns NUBO_OK and
 * keeps the first log. Not thread-safe: call from one thread. */
nubo_status_t nubo_library_init(const nubo_config_t *cfg);
nubo_status_t nubo_library_cleanup(void);

/* The static text of a status, never null. */
const char *nubo_strerror(int rv);

/* The static version text: library version and build time. */
const char *nubo_version(void);

NUBO_END_DECLS

#endif
