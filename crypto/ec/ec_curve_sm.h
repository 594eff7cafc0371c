/* Curves of the added objects. The crypto library's built-in curve list is
 * fixed, so the SM9 curve has a constructor of its own; every other curve
 * (sm2p256v1 among them) comes from the built-in list. */
#ifndef CRYPTO_EC_EC_CURVE_SM_H
#define CRYPTO_EC_EC_CURVE_SM_H

#include <openssl/ec.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The 256-bit BN curve y^2 = x^3 + 5 of the SM9 standard, named sm9bn256v1. */
EC_GROUP *sm9bn256v1_group_new(void);
/* sm9bn256v1 by its object, any other curve by EC_GROUP_new_by_curve_name. */
EC_GROUP *sm_ec_group_new_by_curve_name(int nid);

#ifdef __cplusplus
}
#endif

#endif
