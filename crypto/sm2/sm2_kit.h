// Scoped kit objects for the SM2 code: allocated at the kit's size, wiped
// and freed on every path.
#ifndef NUBO_SM2_KIT_H
#define NUBO_SM2_KIT_H

#include <cstring>
#include <memory>

#include <openssl/crypto.h>

#include "sm2_ipp.h"

namespace sm2kit {

struct kit_free {
    size_t size;
    void operator()(void *p) const { OPENSSL_clear_free(p, size); }
};
template <typename T>
using kit_ptr = std::unique_ptr<T, kit_free>;

template <typename T>
kit_ptr<T> kit_alloc(int size)
{
    if (size <= 0)
        return kit_ptr<T>(nullptr, kit_free{0});
    return kit_ptr<T>(static_cast<T *>(OPENSSL_zalloc(static_cast<size_t>(size))),
                      kit_free{static_cast<size_t>(size)});
}

inline kit_ptr<IppsBigNumState> bn(int words)
{
    int size = 0;
    ippsBigNumGetSize(words, &size);
    auto p = kit_alloc<IppsBigNumState>(size);
    if (p)
        ippsBigNumInit(words, p.get());
    return p;
}

// The SM2 curve with its base-point table bound.
inline kit_ptr<IppsECCPState> sm2_curve()
{
    int size = 0;
    ippsECCPGetSize(256, &size);
    auto p = kit_alloc<IppsECCPState>(size);
    if (p) {
        ippsECCPInit(256, p.get());
        ippsECCPSetStd(IppECCPStdSM2, p.get());
        ippsECCPBindGxyTblStdSM2(p.get());
    }
    return p;
}

inline kit_ptr<IppsECCPPointState> point()
{
    int size = 0;
    ippsECCPPointGetSize(256, &size);
    auto p = kit_alloc<IppsECCPPointState>(size);
    if (p)
        ippsECCPPointInit(256, p.get());
    return p;
}

// X and Y of public key bytes: 0x04 || X || Y, or X || Y.
inline const unsigned char *pub_xy(const unsigned char *pub, int pub_len)
{
    if (pub == nullptr || pub_len < 64)
        return nullptr;
    return pub_len == 65 && pub[0] == 0x04 ? pub + 1 : pub;
}

// A uniformly drawn scalar in [1, n-1] from the crypto library's CSPRNG.
bool draw_scalar(unsigned char k[32]);

extern const unsigned char kSm2N[32];

} // namespace sm2kit

#endif
