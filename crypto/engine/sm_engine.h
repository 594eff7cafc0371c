/* The system's built-in engine: made once when the library starts, added to
 * the crypto library's engine list and set as the default implementation of
 * the algorithms it lists, so that the stock accessors and name lookups reach
 * the system's records. Also makes the added objects and names known. */
#ifndef CRYPTO_ENGINE_SM_ENGINE_H
#define CRYPTO_ENGINE_SM_ENGINE_H

#ifdef __cplusplus
extern "C" {
#endif

#define SM_ENGINE_ID "nubo_sm"

/* 1 when the engine is in place, else 0; runs once per process. */
int sm_engine_load(void);

#ifdef __cplusplus
}
#endif

#endif
