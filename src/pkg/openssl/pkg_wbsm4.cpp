// Bridges of the library to the white-box SM4 cipher: every white-box code
// other than success becomes one library status.
#include "nubo/nubo_base.h"
#include "pkg/openssl/pkg.h"
#include "whitebox/wbsm4.h"

int pkg_wbsm4_encrypt(const unsigned char *key, int key_len, const unsigned char *iv, int iv_len,
                      const unsigned char *in, int in_len, unsigned char *out, int *out_len)
{
    return wbsm4_encrypt(key, key_len, iv, iv_len, in, in_len, out, out_len) == WBSM4_OK
               ? 0
               : NUBO_ERR_ENCRYPT;
}

int pkg_wbsm4_decrypt(const unsigned char *key, int key_len, const unsigned char *iv, int iv_len,
                      const unsigned char *in, int in_len, unsigned char *out, int *out_len)
{
    return wbsm4_decrypt(key, key_len, iv, iv_len, in, in_len, out, out_len) == WBSM4_OK
               ? 0
               : NUBO_ERR_ENCRYPT;
}
