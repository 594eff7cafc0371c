// The engine's public-key methods by key type.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/obj_mac.h>

#include "../pkey_meths.h"

// Called with pmeth null, it lists the four key types served and returns that count. Otherwise it
// stores the method for nid and returns 1, or stores null and returns 0 for an unlisted type.
extern "C" int sm_pkey_meths(ENGINE *, EVP_PKEY_METHOD **pmeth, const int **nids, int nid)
{
    static const int kNids[] = {EVP_PKEY_EC, EVP_PKEY_SM2, EVP_PKEY_RSA, EVP_PKEY_RSA_PSS};
    if (pmeth == nullptr) {
        *nids = kNids;
        return static_cast<int>(sizeof(kNids) / sizeof(kNids[0]));
    }
    const EVP_PKEY_METHOD *m = nullptr;
    switch (nid) {
    case EVP_PKEY_EC: m = ec_pkey_meth(); break;
    case EVP_PKEY_SM2: m = sm2_pkey_meth(); break;
    case EVP_PKEY_RSA: m = rsa_pkey_meth(); break;
    case EVP_PKEY_RSA_PSS: m = rsa_pss_pkey_meth(); break;
    default: break;
    }
    *pmeth = const_cast<EVP_PKEY_METHOD *>(m);
    return m != nullptr;
}
