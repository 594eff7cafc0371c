/* Status codes of the kit's public-key services (0 is success, failures are
 * negative) and their texts. */
#ifndef NUBO_IPPCP_PK_STATUS_H
#define NUBO_IPPCP_PK_STATUS_H

#ifdef __cplusplus
extern "C" {
#endif

typedef int IppStatus;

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

/* Text of a public-key status, or null for a code these services never give. */
const char *ipp_pk_status_string(IppStatus status);

/* Text of any kit status. */
const char *ippcpGetStatusString(IppStatus status);

#ifdef __cplusplus
}
#endif

#endif
