// Names of the system's records in the crypto library's name tables. They
// run after the crypto library's own registration, whose entries under the
// same names (compared without case) they replace.
#include <mutex>

#include <openssl/evp.h>
#include <openssl/objects.h>

#include "crypto/evp/sm_evp.h"
#include "crypto/sm3/sm3_ipp.h"

namespace {

void add_cipher(const EVP_CIPHER *c)
{
    if (c != nullptr)
        EVP_add_cipher(c);
}

void add_name(const char *name, const EVP_CIPHER *c)
{
    if (c != nullptr)
        OBJ_NAME_add(name, OBJ_NAME_TYPE_CIPHER_METH, reinterpret_cast<const char *>(c));
}

void add_cipher_alias(const char *alias, const char *target)
{
    OBJ_NAME_add(alias, OBJ_NAME_TYPE_CIPHER_METH | OBJ_NAME_ALIAS, target);
}

void register_ciphers()
{
    // The SM4 records under the stock names ("SM4-CBC" and "sm4-cbc" are one
    // entry) and under the short names "SMS4-ECB" and "SMS4-CBC".
    add_cipher(sm4_ipp_ecb());
    add_cipher(sm4_ipp_cbc());
    add_cipher(sm4_ipp_cfb128());
    add_cipher(sm4_ipp_ofb());
    add_cipher(sm4_ipp_ctr());
    add_name("SMS4-ECB", sm4_ipp_ecb());
    add_name("SMS4-CBC", sm4_ipp_cbc());
    add_cipher_alias("SM4", "SMS4-CBC");

    add_cipher(EVP_sms4());
    add_cipher(EVP_sms4_gcm());
}

void register_digests()
{
    const EVP_MD *md = sm3_ipp_md();
    if (md == nullptr)
        return;
    // Also makes the names of the record's key type aliases of "SM3".
    EVP_add_digest(md);
    OBJ_NAME_add("SM2Sign-with-SM3", OBJ_NAME_TYPE_MD_METH | OBJ_NAME_ALIAS, "SM3");
}

} // namespace

extern "C" void sm_add_all_ciphers(void)
{
    static std::once_flag once;
    std::call_once(once, register_ciphers);
}

extern "C" void sm_add_all_digests(void)
{
    static std::once_flag once;
    std::call_once(once, register_digests);
}
