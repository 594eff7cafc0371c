/* Error codes of the crypto library's SM2 error library that these files
 * raise (the library keeps their header private). */
#ifndef NUBO_SM2_LOCAL_H
#define NUBO_SM2_LOCAL_H

#include <openssl/err.h>

#define NUBO_SM2_R_INVALID_DIGEST 102
#define NUBO_SM2_R_INVALID_ENCODING 104
#define NUBO_SM2_R_BUFFER_TOO_SMALL 107
#define NUBO_SM2_R_INVALID_CURVE 108
#define NUBO_SM2_R_ID_TOO_LARGE 111

#endif
