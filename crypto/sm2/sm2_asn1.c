/* DER form of the SM2 ciphertext: SEQUENCE { C1x INTEGER, C1y INTEGER,
 * C3 OCTET STRING, C2 OCTET STRING }. */
#include <openssl/asn1t.h>

#include "sm2_ipp.h"

ASN1_SEQUENCE(SM2_IPP_Ciphertext) = {
    ASN1_SIMPLE(SM2_IPP_Ciphertext, C1x, BIGNUM),
    ASN1_SIMPLE(SM2_IPP_Ciphertext, C1y, BIGNUM),
    ASN1_SIMPLE(SM2_IPP_Ciphertext, C3, ASN1_OCTET_STRING),
    ASN1_SIMPLE(SM2_IPP_Ciphertext, C2, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(SM2_IPP_Ciphertext)

IMPLEMENT_ASN1_FUNCTIONS(SM2_IPP_Ciphertext)
