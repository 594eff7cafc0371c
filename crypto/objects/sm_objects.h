/* The system's added objects. Every row becomes known by OID, short name and
 * long name; rows whose OID the crypto library already holds take the names
 * as further names of that object. Runs once; safe to call again. */
#ifndef CRYPTO_OBJECTS_SM_OBJECTS_H
#define CRYPTO_OBJECTS_SM_OBJECTS_H

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when every row is known, else 0. */
int sm_objects_add(void);

#ifdef __cplusplus
}
#endif

#endif
