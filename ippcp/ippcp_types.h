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

enum {
    ippStsNoErr = 0,
    ippStsBadArgErr = -5,
    ippStsSizeErr = -6,
    ippStsNullPtrErr = -8,
    ippStsMemAllocErr = -9,
    ippStsOutOfRangeErr = -11,
    ippStsContextMatchErr = -13,
    ippStsLengthErr = -15,
    ippStsNotSupportedModeErr = -16,
    ippStsUnderRunErr = -17,
    ippStsIncompleteContextErr = -18,
    ippStsBadModulusErr = -19,
    ippStsOutOfECErr = -20,
    ippStsInsufficientEntropy = -21,
    ippStsDivByZeroErr = -22
};

const char *ippcpGetStatusString(IppStatus status);

#ifdef __cplusplus
}
#endif

#endif
