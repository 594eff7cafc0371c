// Texts of the public-key statuses and of the curve results.
#include "ippcp_pk.h"

extern "C" {

const char *ipp_pk_status_string(IppStatus status)
{
    switch (status) {
    case ippStsNoErr: return "ippStsNoErr: No errors.";
    case ippStsBadArgErr: return "ippStsBadArgErr: Incorrect arg/param of the function.";
    case ippStsSizeErr: return "ippStsSizeErr: Incorrect value for data size.";
    case ippStsNullPtrErr: return "ippStsNullPtrErr: Null pointer error.";
    case ippStsMemAllocErr: return "ippStsMemAllocErr: Memory allocation failed.";
    case ippStsOutOfRangeErr: return "ippStsOutOfRangeErr: Argument is out of range.";
    case ippStsContextMatchErr: return "ippStsContextMatchErr: Context parameter does not match.";
    case ippStsNotSupportedModeErr: return "ippStsNotSupportedModeErr: The requested mode is not supported.";
    case ippStsLengthErr: return "ippStsLengthErr: Incorrect value for string length.";
    case ippStsBadModulusErr: return "ippStsBadModulusErr: Bad modulus caused a failure.";
    case ippStsOutOfECErr: return "ippStsOutOfECErr: The point is not on the elliptic curve.";
    case ippStsIncompleteContextErr: return "ippStsIncompleteContextErr: The context is not set up.";
    case ippStsEphemeralKeyErr: return "ippStsEphemeralKeyErr: The ephemeral key cannot be used.";
    case ippStsUnderRunErr: return "ippStsUnderRunErr: Input does not hold a valid encoding.";
    case ippStsInternalErr: return "ippStsInternalErr: Internal error.";
    default: return nullptr;
    }
}

const char *ippsECCGetResultString(IppECResult code)
{
    switch (code) {
    case ippECValid: return "Validation pass successfully";
    case ippECPointIsAtInfinite: return "Point at Infinity";
    case ippECPointIsNotValid: return "Point is not valid";
    case ippECInvalidSignature: return "Invalid Signature";
    case ippECInvalidPrivateKey: return "Invalid Private Key";
    case ippECInvalidPublicKey: return "Invalid Public Key";
    default: return "Unknown ECC result";
    }
}

} // extern "C"
