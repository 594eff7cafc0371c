/* Kit-wide types and the status convention: every call returns an IppStatus,
 * 0 for success and negative for an error; ippcpGetStatusString gives its text. */
#ifndef IPPCP_TYPES_H
#define IPPCP_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t Ipp8u;
typedef uint32_t Ipp32u;
typedef int32_t Ipp32s;
typedef uint64_t Ipp64u;

typedef int IppStatus;

/* Macros, so that every area's header may repeat them identically. */
#define ippStsNoErr 0
#define ippStsBadArgErr (-5)
#define ippStsSizeErr (-6)
#define ippStsNullPtrErr (-8)
#define ippStsMemAllocErr (-9)
#define ippStsOutOfRangeErr (-11)
#define ippStsContextMatchErr (-13)
#define ippStsLengthErr (-15)
#define ippStsNotSupportedModeErr (-16)
#define ippStsUnderRunErr (-17)
#define ippStsIncompleteContextErr (-18)
#define ippStsBadModulusErr (-19)
#define ippStsOutOfECErr (-20)
#define ippStsEphemeralKeyErr (-23)
#define ippStsInternalErr (-24)

const char *ippcpGetStatusString(IppStatus status);

#ifdef __cplusplus
}
#endif

#endif
