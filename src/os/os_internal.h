/* What the common helpers need of each platform. */
#ifndef NUBO_OS_INTERNAL_H
#define NUBO_OS_INTERNAL_H

#include "nubo/nubo_decls.h"

#define OS_MAX_ADDRESS_LEN 8

NUBO_BEGIN_DECLS

/* The hardware address of the first network adapter into addr (room for
 * OS_MAX_ADDRESS_LEN bytes); its length into *addr_len. 0, or -1 when the
 * query fails or finds no adapter. Kept alone in its own source file: a test
 * program links an adapter source of its own in its place. */
int os_first_adapter_address(unsigned char *addr, int *addr_len);

/* Creates one folder: 0 when it was made or exists already, else -1. */
int os_create_folder(const char *path);

/* The calling thread's last error as a Windows Sockets error code. */
int os_last_error(void);

/* The fixed text of a Windows Sockets error code. */
const char *os_socket_error_text(int code);

NUBO_END_DECLS

#endif
