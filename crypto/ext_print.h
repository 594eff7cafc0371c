/* Standard-error lines of the crypto library extensions:
 * "<function> <source file>:<line> - <text>". */
#ifndef NUBO_EXT_PRINT_H
#define NUBO_EXT_PRINT_H

#include <stdio.h>

#define EXT_PRINT(fmt, ...)                                                             \
    fprintf(stderr, "%s %s:%u - " fmt "\n", __func__, __FILE_NAME__, 0u + __LINE__, \
            ##__VA_ARGS__)

#endif
