// Encryption and decryption of RSA keys routed to the kit by padding mode.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "../ext_print.h"
#include "rsa_ipp.h"

namespace {

// Adapts a kit call that answers 1 or 0 and writes the length through a pointer into the
// length-or--1 form the callers use; len stays -1 unless the kit call sets it.
template <typename Fn>
int route(Fn fn, const unsigned char *in, int in_len, unsigned char *out, RSA *rsa)
{
    int len = -1;
    return fn(in, in_len, out, &len, rsa) ? len : -1;
}

} // namespace

extern "C" {

int rsa_ipp_public_encrypt(int in_len, const unsigned char *in, unsigned char *out, RSA *rsa,
                           int padding)
{
    // Only PKCS #1 v1.5 and no padding reach the kit. OAEP and any other mode print a line to
    // stderr and give -1, so OAEP must be encoded before calling here.
    switch (padding) {
    case RSA_PKCS1_PADDING: return route(ipp_rsa_pkcs1_encrypt, in, in_len, out, rsa);
    case RSA_NO_PADDING: return route(ipp_rsa_raw_encrypt, in, in_len, out, rsa);
    default:
        fprintf(stderr, "%s %s:%u - Unsupport padding-mode \"%d\"\n", "RSA_public_encrypt",
                __FILE_NAME__, static_cast<unsigned>(__LINE__), padding);
        return -1;
    }
}

int rsa_ipp_private_decrypt(int in_len, const unsigned char *in, unsigned char *out, RSA *rsa,
                            int padding)
{
    switch (padding) {
    case RSA_PKCS1_PADDING: return route(ipp_rsa_pkcs1_decrypt, in, in_len, out, rsa);
    case RSA_NO_PADDING: return route(ipp_rsa_raw_decrypt, in, in_len, out, rsa);
    default:
        fprintf(stderr, "%s %s:%u - Unsupport padding-mode \"%d\"\n", "RSA_private_decrypt",
                __FILE_NAME__, static_cast<unsigned>(__LINE__), padding);
        return -1;
    }
}

} // extern "C"
