/*
 * Registers a fixed table of object identifiers and their short and long names in the crypto
 * library's object table, once per process. A row with an unknown OID creates a new object. A row
 * whose OID is already known attaches any of its names not yet in use to the existing object.
 * sm_objects_add runs the pass under call_once and returns 1 only if every row succeeded, and
 * later calls return that first result.
 */
#include "crypto/objects/sm_objects.h"

#include <mutex>

#include <openssl/asn1.h>
#include <openssl/objects.h>

namespace {

struct object_row {
    const char *sn;
    const char *ln;
    const char *oid;
};

const object_row kObjects[] = {
    {"SMS1", "sms1", "1.2.156.10197.1.102"},
    {"SM1-ECB", "sm1-ecb", "1.2.156.10197.1.102.1"},
    {"SM1-CBC", "sm1-cbc", "1.2.156.10197.1.102.2"},
    {"SM1-OFB", "sm1-ofb", "1.2.156.10197.1.102.3"},
    {"SM1-CFB", "sm1-cfb", "1.2.156.10197.1.102.4"},
    {"sm2p256v1", "sm2p256v1", "1.2.156.10197.1.301"},
    {"sm2sign", "sm2sign", "1.2.156.10197.1.301.1"},
    {"sm2exchange", "sm2exchange", "1.2.156.10197.1.301.2"},
    {"sm2encrypt", "sm2encrypt", "1.2.156.10197.1.301.3"},
    {"SM2Sign-with-SM3", "sm2sign-with-sm3", "1.2.156.10197.1.501"},
    {"RSASign-with-SM3", "rsasign-with-sm3", "1.2.156.10197.1.504"},
    {"HMAC-SM3", "hmac-sm3", "1.2.156.10197.1.401.2"},
    {"SMS4", "sms4", "1.2.156.10197.1.104"},
    {"SMS4-GCM", "sms4-gcm", "1.2.156.10197.1.104.8"},
    {"SMS4-CCM", "sms4-ccm", "1.2.156.10197.1.104.9"},
    {"sm9bn256v1", "sm9bn256v1", "1.2.156.10197.1.302"},
    {"sm9sign", "sm9sign", "1.2.156.10197.1.302.1"},
    {"sm9keyagreement", "sm9keyagreement", "1.2.156.10197.1.302.2"},
    {"sm9encrypt", "sm9encrypt", "1.2.156.10197.1.302.3"},
    {"pkcs7-data-sm2", "pkcs7-data-sm2", "1.2.156.10197.6.1.4.2.1"},
    {"pkcs7-signedData-sm2", "pkcs7-signed-sm2", "1.2.156.10197.6.1.4.2.2"},
    {"pkcs7-envelopedData-sm2", "pkcs7-enveloped-sm2", "1.2.156.10197.6.1.4.2.3"},
    {"pkcs7-signedAndEnvelopedData-sm2", "pkcs7-signedAndEnveloped-sm2", "1.2.156.10197.6.1.4.2.4"},
    // The stock SM4 ECB and CBC objects answer to these short names too.
    {"SMS4-ECB", "sm4-ecb", "1.2.156.10197.1.104.1"},
    {"SMS4-CBC", "sm4-cbc", "1.2.156.10197.1.104.2"},
};

// Passes a name on only when neither lookup finds it, so a name already in use is never added
// again.
const char *unless_known(const char *name)
{
    return OBJ_sn2nid(name) == NID_undef && OBJ_ln2nid(name) == NID_undef ? name : nullptr;
}

// The crypto library refuses a second object at a known OID, so the row's
// names are added to the existing object instead (lookups by name then find
// that object; its own names stay).
bool add_names_to(int nid, const object_row &row)
{
    const char *sn = unless_known(row.sn);
    const char *ln = unless_known(row.ln);
    if (sn == nullptr && ln == nullptr)
        return true;
    ASN1_OBJECT *names = ASN1_OBJECT_create(nid, nullptr, 0, sn, ln);
    if (names == nullptr)
        return false;
    // Success means the names went to the same nid, and the temporary object is freed either way.
    bool ok = OBJ_add_object(names) == nid;
    ASN1_OBJECT_free(names);
    return ok;
}

bool add_row(const object_row &row)
{
    // An OID the table already knows is found here and keeps its existing nid.
    int nid = OBJ_txt2nid(row.oid);
    if (nid != NID_undef)
        return add_names_to(nid, row);
    return OBJ_create(row.oid, row.sn, row.ln) != NID_undef;
}

bool add_all()
{
    bool ok = true;
    for (const object_row &row : kObjects)
        ok = add_row(row) && ok;
    return ok;
}

} // namespace

extern "C" int sm_objects_add(void)
{
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] { ok = add_all(); });
    return ok ? 1 : 0;
}
