/*
 * Runs SM4 in CBC mode through the IPP kit. Both entry points pass their own name and the kit's
 * encrypt or decrypt routine to one shared helper. The helper asks the kit for the context size,
 * allocates and keys a context, runs the CBC call, then wipes and frees the context whatever the
 * outcome. Each failure prints one line to standard error and returns 0; success returns 1.
 */
#include "crypto/sm4/sms4_ipp.h"

#include <cstdlib>

#include <openssl/crypto.h>

#include "crypto/sm_err.h"
#include "ippcp/ippcp_sms4.h"

namespace {

using cbc_fn = IppStatus (*)(const Ipp8u *, Ipp8u *, int, const IppsSMS4Spec *, const Ipp8u *);

// One kit context per call, keyed, used, wiped (it holds the key schedule) and freed.
int sms4_cbc(const char *fn, cbc_fn crypt, const unsigned char *in, unsigned char *out, int len,
             const unsigned char *key, const unsigned char *iv)
{
    int size = 0;
    // The size is asked of the kit on every call, and the same value drives allocation, keying and
    // the wipe.
    IppStatus sts = ippsSMS4GetSize(&size);
    if (sts != ippStsNoErr) {
        SM_PRINT_STATUS(fn, sts);
        return 0;
    }
    auto *sms4_key = static_cast<IppsSMS4Spec *>(std::malloc(static_cast<size_t>(size)));
    if (sms4_key == nullptr) {
        SM_PRINT_ERRNO(fn);
        return 0;
    }
    // ok becomes 1 only when both keying and the CBC call succeed, so one exit path serves every
    // outcome after the allocation.
    int ok = 0;
    sts = ippsSMS4Init(key, 16, sms4_key, size);
    if (sts != ippStsNoErr) {
        SM_PRINT_STATUS(fn, sts);
    } else {
        sts = crypt(in, out, len, sms4_key, iv);
        if (sts != ippStsNoErr)
            SM_PRINT_STATUS(fn, sts);
        else
            ok = 1;
    }
    OPENSSL_cleanse(sms4_key, static_cast<size_t>(size));
    std::free(sms4_key);
    return ok;
}

} // namespace

extern "C" int ipp_sms4_cbc_encrypt(const unsigned char *in, unsigned char *out, int len,
                                    const unsigned char *key, const unsigned char *iv)
{
    return sms4_cbc("ipp_sms4_cbc_encrypt", ippsSMS4EncryptCBC, in, out, len, key, iv);
}

extern "C" int ipp_sms4_cbc_decrypt(const unsigned char *in, unsigned char *out, int len,
                                    const unsigned char *key, const unsigned char *iv)
{
    return sms4_cbc("ipp_sms4_cbc_decrypt", ippsSMS4DecryptCBC, in, out, len, key, iv);
}
