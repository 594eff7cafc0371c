/* SMS4 (SM4, GB/T 32907): key set-up and CBC. The context is an opaque block
 * of ippsSMS4GetSize bytes that the caller allocates. */
#ifndef IPPCP_SMS4_H
#define IPPCP_SMS4_H

#include "ippcp/ippcp_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define IPP_SMS4_BLOCK_BYTES 16

typedef struct _cpSMS4 IppsSMS4Spec;

IppStatus ippsSMS4GetSize(int *pSize);
/* keyLen is in bytes and must be 16. */
IppStatus ippsSMS4Init(const Ipp8u *pKey, int keyLen, IppsSMS4Spec *pCtx, int ctxSize);
/* len: a positive multiple of 16; pSrc and pDst may be the same buffer. The
 * IV is only read. */
IppStatus ippsSMS4EncryptCBC(const Ipp8u *pSrc, Ipp8u *pDst, int len, const IppsSMS4Spec *pCtx,
                             const Ipp8u *pIV);
IppStatus ippsSMS4DecryptCBC(const Ipp8u *pSrc, Ipp8u *pDst, int len, const IppsSMS4Spec *pCtx,
                             const Ipp8u *pIV);

#ifdef __cplusplus
}
#endif

#endif
