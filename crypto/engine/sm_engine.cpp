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
#include "crypto/pkey_meths.h"
#include "crypto/sm3/sm3_ipp.h"

namespace {

// What the engine serves; each record's own object number selects it.
const EVP_MD *(*const kDigests[])(void) = {sm3_ipp_md};

// The ciphers served, in the order the number query lists them.
const EVP_CIPHER *(*const kCiphers[])(void) = {
    sm4_ipp_ecb, sm4_ipp_cbc, sm4_ipp_cfb128, sm4_ipp_ofb, sm4_ipp_ctr, EVP_sms4,
};

// These overloads let serve read a record's nid whatever the record type.
int nid_of(const EVP_MD *md)
{
    return EVP_MD_get_type(md);
}

int nid_of(const EVP_CIPHER *cipher)
{
    return EVP_CIPHER_get_nid(cipher);
}

// The engine's selector: the list of numbers, or the record of one number.
template <typename Record, size_t N>
int serve(const Record *(*const (&table)[N])(void), const Record **record, const int **nids, int nid)
{
    // Built on the first call for each table: one array for the digests, one for the ciphers. Each
    // accessor is called here once, so the records are made at that point. A null record gets
    // NID_undef.
    static const std::array<int, N> kNids = [&table] {
        std::array<int, N> a{};
        for (size_t i = 0; i < N; ++i) {
            const Record *r = table[i]();
            a[i] = r != nullptr ? nid_of(r) : NID_undef;
        }
        return a;
    }();
    // A null record pointer is the list query: *nids gets the table's numbers and the return is
    // the count, 6 for the ciphers.
    if (record == nullptr) {
        *nids = kNids.data();
        return static_cast<int>(N);
    }
    // A lookup returns the record of the first matching number. NID_undef never matches, so a
    // record that failed to build is never served.
    for (size_t i = 0; i < N; ++i)
        if (kNids[i] == nid && nid != NID_undef) {
            *record = table[i]();
            return 1;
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
    // Each step runs only if all earlier ones returned 1. The engine joins the list before it
    // becomes the default for digests, ciphers and pkey methods.
    bool ok = ENGINE_set_id(e, SM_ENGINE_ID) == 1 && ENGINE_set_name(e, "system SM2/SM3/SM4 extensions") == 1 &&
              ENGINE_set_digests(e, digests) == 1 && ENGINE_set_ciphers(e, ciphers) == 1 &&
              ENGINE_set_pkey_meths(e, sm_pkey_meths) == 1 &&
              ENGINE_add(e) == 1 && ENGINE_set_default(e, ENGINE_METHOD_DIGESTS | ENGINE_METHOD_CIPHERS |
                                                          ENGINE_METHOD_PKEY_METHS) == 1;
    ENGINE_free(e); // the engine list and the default tables hold their own references
    return ok;
}

bool load()
{
    // Objects are added first, so the records' object names resolve to nids when the engine's
    // tables are built.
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
    // load runs once and its result is kept, so a failure is reported on every later call.
    std::call_once(once, [] { ok = load(); });
    return ok ? 1 : 0;
}
