/* Operating-system helpers: device id, folder creation, environment
 * expansion and the socket layer. None of them logs. */
#ifndef NUBO_OS_H
#define NUBO_OS_H

#include "nubo/nubo_decls.h"

NUBO_BEGIN_DECLS

/* The first network adapter's hardware address in groups of two bytes
 * ("001A-2B3C-4D5E"). 0, or -1; without an adapter id holds "0000-0000-0000"
 * when size allows. */
int os_get_device_id(char *id, int size);

/* Creates every folder along a backslash-separated path; the part after the
 * last backslash is a file name and is not created. 0, or -1. */
int os_make_dirs(const char *path);

/* Replaces the first %NAME% reference by the variable's value. Returns a heap
 * string that the caller frees, or null for a null text or no memory. */
char *os_expand_env(const char *text);

/* The text of the calling thread's last socket-layer error, never null. */
const char *os_socket_strerror(void);

int os_socket_startup(void); /* 0, or -1 when the socket layer refuses */
int os_socket_cleanup(void); /* the socket layer's own result */

NUBO_END_DECLS

#endif
