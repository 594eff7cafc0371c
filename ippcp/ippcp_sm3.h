/* SM3 (GB/T 32905). A state is an opaque block of ippsSM3GetSize bytes that
 * the caller allocates; it holds no address of itself, so a byte copy into a
 * block of the same alignment is an equal, independent state. */
#ifndef IPPCP_SM3_H
#define IPPCP_SM3_H

#include "ippcp/ippcp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define IPP_SM3_DIGEST_BYTES 32

typedef struct _cpSM3 IppsSM3State;

IppStatus ippsSM3GetSize(int *pSize);
IppStatus ippsSM3Init(IppsSM3State *pState);
IppStatus ippsSM3Update(const Ipp8u *pSrc, int len, IppsSM3State *pState);
/* Writes the digest and starts the state over. */
IppStatus ippsSM3Final(Ipp8u *pMD, IppsSM3State *pState);

#ifdef __cplusplus
}
#endif

#endif
