/* SM3 on the IPP kit: the bridge for direct callers and the digest record
 * that the engine serves for SM3. Bridge results: 1 success, 0 failure. */
#ifndef CRYPTO_SM3_SM3_IPP_H
#define CRYPTO_SM3_SM3_IPP_H

#include <openssl/evp.h>

#ifdef __cplusplus
extern "C" {
#endif

void *ipp_sm3_new(void);
int ipp_sm3_init(void *state);
int ipp_sm3_update(void *state, const unsigned char *data, int len);
int ipp_sm3_final(void *state, unsigned char *digest);
void ipp_sm3_free(void *state);

/* The digest record; the engine serves it for the SM3 object. */
const EVP_MD *sm3_ipp_md(void);

#ifdef __cplusplus
}
#endif

#endif
