// ENGINE_* is the 1.1.1-era interface the extensions go in through.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "crypto/engine/sm_engine.h"

#include <array>
#include <mutex>

#include <openssl/engine.h>
#include <openssl/evp.h>
#include <openssl/objects.h>

#include "crypto/evp/sm_evp.h"
#include "crypto/objects/sm_objects.h"
#include "crypto/sm3/sm3_ipp.h"

namespace {

// What the engine serves, by the crypto library's object numbers.
template <typename Record>
struct served {
    int nid;
    const Record *(*record)(void);
};

const served<EVP_MD> kDigests[] = {
    {NID_sm3, sm3_ipp_md},
};

const served<EVP_CIPHER> kCiphers[] = {
    {NID_sm4_ecb, sm4_ipp_ecb},    {NID_sm4_cbc, sm4_ipp_cbc}, {NID_sm4_cfb128, sm4_ipp_cfb128},
    {NID_sm4_ofb128, sm4_ipp_ofb}, {NID_sm4_ctr, sm4_ipp_ctr},
};

template <typename Record, size_t N>
int serve(const served<Record> (&table)[N], const Record **record, const int **nids, int nid)
{
    static const auto kNids = [&table] {
        std::array<int, N> a{};
        for (size_t i = 0; i < N; ++i)
            a[i] = table[i].nid;
        return a;
    }();
    if (record == nullptr) {
        *nids = kNids.data();
        return static_cast<int>(N);
    }
    for (const served<Record> &row : table)
        if (row.nid == nid) {
            *record = row.record();
            return *record != nullptr ? 1 : 0;
        }
    *record = nullptr;
    return 0;
}

int digests(ENGINE *, const EVP_MD **md, const int **nids, int nid)
{
    return serve(kDigests, md, nids, nid);
}

int ciphers(ENGINE *, const EVP_CIPHER **cipher, const int **nids, int nid)
{
    return serve(kCiphers, cipher, nids, nid);
}

bool install_engine()
{
    ENGINE *e = ENGINE_new();
    if (e == nullptr)
        return false;
    bool ok = ENGINE_set_id(e, SM_ENGINE_ID) == 1 && ENGINE_set_name(e, "system SM2/SM3/SM4 extensions") == 1 &&
              ENGINE_set_digests(e, digests) == 1 && ENGINE_set_ciphers(e, ciphers) == 1 &&
              ENGINE_add(e) == 1 && ENGINE_set_default(e, ENGINE_METHOD_DIGESTS | ENGINE_METHOD_CIPHERS) == 1;
    ENGINE_free(e); // the engine list and the default tables hold their own references
    return ok;
}

bool load()
{
    if (sm_objects_add() != 1 || !install_engine())
        return false;
    sm_add_all_ciphers();
    sm_add_all_digests();
    return true;
}

} // namespace

extern "C" int sm_engine_load(void)
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = load(); });
    return ok ? 1 : 0;
}
