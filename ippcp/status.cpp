/*
 * Maps each status code to a fixed descriptive text by a linear search of a constant table. Codes
 * that are not in the table get a fallback text. Every returned pointer is a string literal, so
 * callers must neither free nor modify it.
 */
#include "ippcp/ippcp_types.h"

namespace {

struct status_text {
    IppStatus status;
    const char *text;
};

// Lookup stops at the first row whose status matches. A duplicate code later in the table would
// never be returned.
constexpr status_text kTexts[] = {
    {ippStsNoErr, "ippStsNoErr: No errors."},
    {ippStsBadArgErr, "ippStsBadArgErr: An argument is out of its valid values."},
    {ippStsSizeErr, "ippStsSizeErr: A size argument is zero, negative or too small."},
    {ippStsNullPtrErr, "ippStsNullPtrErr: A pointer argument is null."},
    {ippStsMemAllocErr, "ippStsMemAllocErr: Not enough memory for the operation."},
    {ippStsOutOfRangeErr, "ippStsOutOfRangeErr: A value lies outside its range."},
    {ippStsContextMatchErr, "ippStsContextMatchErr: The context is not of the kind the function expects."},
    {ippStsLengthErr, "ippStsLengthErr: A length is negative or not a whole number of blocks."},
    {ippStsNotSupportedModeErr, "ippStsNotSupportedModeErr: The mode or key length is not supported."},
    {ippStsUnderRunErr, "ippStsUnderRunErr: The output buffer is too small for the result."},
    {ippStsIncompleteContextErr, "ippStsIncompleteContextErr: The context has not been set up completely."},
    {ippStsBadModulusErr, "ippStsBadModulusErr: The modulus is not valid for the operation."},
    {ippStsOutOfECErr, "ippStsOutOfECErr: The point does not lie on the curve."},
    {ippStsEphemeralKeyErr, "ippStsEphemeralKeyErr: The ephemeral key cannot be used."},
    {ippStsInternalErr, "ippStsInternalErr: Internal error."},
};

} // namespace

extern "C" const char *ippcpGetStatusString(IppStatus status)
{
    for (const status_text &row : kTexts)
        if (row.status == status)
            return row.text;
    // Any code missing from kTexts ends up here, including values outside the enumeration.
    return "Unknown status";
}
