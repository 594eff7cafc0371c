// SM2 encryption and decryption for EC keys, and the plaintext size of a
// DER ciphertext. C3 and the key stream are always SM3, whatever digest the
// caller names.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <climits>
#include <memory>

#include <openssl/crypto.h>

#include "../ext_print.h"
#include "sm2_ipp.h"
#include "sm2_local.h"

extern "C" {

// The digest argument is ignored. pub is the 65-byte uncompressed point, and out must have room
// for the DER ciphertext. Lengths above INT_MAX/2 are refused before reaching the kit's int
// length.
int sm2_encrypt(const EC_KEY *key, const EVP_MD *digest, const unsigned char *msg, size_t msg_len,
                unsigned char *out, size_t *out_len)
{
    (void)digest;
    unsigned char pub[65];
    if (get_pubkey_from_ec_key(key, pub) != 65) {
        EXT_PRINT("get_pubkey_from_ec_key failed");
        return 0;
    }
    int len = msg_len <= INT_MAX / 2 ? ipp_sm2_encrypt(msg, static_cast<int>(msg_len), out, pub, 65)
                                     : 0;
    if (len <= 0) {
        EXT_PRINT("ipp_sm2_encrypt failed");
        return 0;
    }
    if (out_len != nullptr)
        *out_len = static_cast<size_t>(len);
    return 1;
}

int sm2_decrypt(const EC_KEY *key, const EVP_MD *digest, const unsigned char *ct, size_t ct_len,
                unsigned char *out, size_t *out_len)
{
    (void)digest;
    unsigned char prv[32];
    if (get_prvkey_from_ec_key(key, prv) <= 0) {
        EXT_PRINT("get_prvkey_from_ec_key failed");
        return 0;
    }
    // prv is wiped right after the kit call, whether or not it succeeded.
    int len = ct_len <= INT_MAX ? ipp_sm2_decrypt(ct, static_cast<int>(ct_len), out, prv, 32) : 0;
    OPENSSL_cleanse(prv, sizeof(prv));
    if (len <= 0) {
        EXT_PRINT("ipp_sm2_decrypt failed");
        return 0;
    }
    if (out_len != nullptr)
        *out_len = static_cast<size_t>(len);
    return 1;
}

// Parses the DER ciphertext only to read C2's length. That equals the plaintext length, because C2
// is the message XORed with a key stream of the same length; C3 is not checked here.
int sm2_plaintext_size(const unsigned char *ct, size_t ct_len, size_t *pt_len)
{
    const unsigned char *p = ct;
    SM2_IPP_Ciphertext *rec = ct != nullptr && ct_len > 0 && ct_len <= LONG_MAX
                              ? d2i_SM2_IPP_Ciphertext(nullptr, &p, static_cast<long>(ct_len))
                              : nullptr;
    // Empty, null, oversized or malformed input raises the invalid-encoding error and gives 0.
    if (rec == nullptr) {
        ERR_raise(ERR_LIB_SM2, NUBO_SM2_R_INVALID_ENCODING);
        return 0;
    }
    *pt_len = static_cast<size_t>(ASN1_STRING_length(rec->C2));
    SM2_IPP_Ciphertext_free(rec);
    return 1;
}

} // extern "C"
