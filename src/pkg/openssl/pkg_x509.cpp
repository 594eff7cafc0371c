/*
 * Frees certificates, builds a trust store from a CA file and a CA folder, and verifies one
 * certificate against such a store. pkg_x509_store_load adds a file lookup and a hashed-folder
 * lookup, and each falls back to the default location when no name is given. pkg_x509_verify
 * builds a short-lived store context for one check and frees it on return.
 */
#include <openssl/err.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include "pkg/openssl/ossl_ptr.h"
#include "pkg/openssl/pkg.h"

using nubo::store_ctx_ptr;

namespace
{

// Loads a file or folder as PEM, else as DER; the default when none is named.
bool load_lookup(X509_LOOKUP *lookup, int cmd, const char *name)
{
    if (name == nullptr) {
        // The default load's result is not checked, so a missing default location does not fail
        // the store.
        X509_LOOKUP_ctrl(lookup, cmd, nullptr, X509_FILETYPE_DEFAULT, nullptr);
        return true;
    }
    // PEM is tried first and DER second, which can leave PEM errors in the queue;
    // pkg_x509_store_load clears them afterwards.
    return X509_LOOKUP_ctrl(lookup, cmd, name, X509_FILETYPE_PEM, nullptr) == 1 ||
           X509_LOOKUP_ctrl(lookup, cmd, name, X509_FILETYPE_ASN1, nullptr) == 1;
}

} // namespace

void pkg_x509_free(X509 *cert)
{
    X509_free(cert);
}

void pkg_x509_stack_free(STACK_OF(X509) * certs)
{
    sk_X509_pop_free(certs, X509_free);
}

X509_STORE *pkg_x509_store_new(void)
{
    return X509_STORE_new();
}

void pkg_x509_store_free(X509_STORE *store)
{
    X509_STORE_free(store);
}

int pkg_x509_store_load(X509_STORE *store, const char *ca_file, const char *ca_path)
{
    if (store == nullptr)
        return -1;
    X509_LOOKUP *file = X509_STORE_add_lookup(store, X509_LOOKUP_file());
    if (file == nullptr || !load_lookup(file, X509_L_FILE_LOAD, ca_file))
        return -1;
    X509_LOOKUP *folder = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir());
    if (folder == nullptr || !load_lookup(folder, X509_L_ADD_DIR, ca_path))
        return -1;
    // Drop the traces of a failed PEM attempt or a missing default file.
    ERR_clear_error();
    return 0;
}

int pkg_x509_verify(X509 *cert, X509_STORE *store, STACK_OF(X509) * untrusted, STACK_OF(X509) * trusted,
                    STACK_OF(X509_CRL) * crls, int partial_chain)
{
    if (store == nullptr)
        return -1;
    store_ctx_ptr ctx(X509_STORE_CTX_new());
    if (!ctx)
        return -1;
    // A non-negative partial_chain sets the flag on the store, not on the context, so the flag
    // remains for later checks that use the same store.
    if (partial_chain >= 0)
        X509_STORE_set_flags(store, X509_V_FLAG_PARTIAL_CHAIN);
    if (X509_STORE_CTX_init(ctx.get(), store, cert, untrusted) != 1)
        return -1;
    // The set0 calls do not take ownership: trusted and crls remain the caller's and must stay
    // alive until this call returns.
    if (trusted != nullptr)
        X509_STORE_CTX_set0_trusted_stack(ctx.get(), trusted);
    if (crls != nullptr)
        X509_STORE_CTX_set0_crls(ctx.get(), crls);
    // X509_verify_cert returns 1 on success and 0 or less on failure or error. Both failure cases
    // become -1.
    return X509_verify_cert(ctx.get()) > 0 ? 0 : -1;
}
