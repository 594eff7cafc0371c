// Texts of the public-key statuses and of the curve results.
#include "ippcp_pk.h"

extern "C" {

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
