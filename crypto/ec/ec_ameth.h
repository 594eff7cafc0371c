/* Control of the EC key encoding (ASN1_PKEY_CTRL_*), for EC and SM2 keys. */
#ifndef NUBO_EC_AMETH_H
#define NUBO_EC_AMETH_H

#include <openssl/evp.h>

#ifdef __cplusplus
extern "C" {
#endif

int ec_pkey_ctrl(EVP_PKEY *pkey, int op, long num, void *data);

#ifdef __cplusplus
}
#endif

#endif
