/*
 * Wraps the key-exchange C API for tests. Each helper sizes an output buffer, calls one nubo_ke
 * function and trims the buffer to the length the call reports. Contexts come from new_context and
 * are freed by ke_ptr's deleter.
 */
#include "support/ke_client.h"

#include <gtest/gtest.h>

#include "pkg/openssl/pkg.h"

namespace {

// Empty fields go in as null pointers with length zero, so a missing answer part reaches the
// library as null.
const unsigned char *ptr(const bytes &b)
{
    return b.empty() ? nullptr : b.data();
}

} // namespace

ke_ptr new_context()
{
    nubo_ke_t *ks = nullptr;
    EXPECT_EQ(nubo_ke_new(&ks), NUBO_OK);
    return ke_ptr(ks);
}

bytes client_hello(nubo_ke_t *ks)
{
    bytes random(32);
    int len = 32;
    EXPECT_EQ(nubo_ke_client_hello(ks, random.data(), &len), NUBO_OK);
    return random;
}

nubo_status_t key_exchange(nubo_ke_t *ks, const answer_input &a, bytes *sealed)
{
    sealed->assign(4096, 0);
    int len = 4096;
    nubo_status_t rv = nubo_ke_client_key_exchange(
        ks, ptr(a.server_random), static_cast<int>(a.server_random.size()), ptr(a.sig_cert),
        static_cast<int>(a.sig_cert.size()), ptr(a.enc_cert), static_cast<int>(a.enc_cert.size()),
        a.with_signature ? a.signature.data() : nullptr, static_cast<int>(a.signature.size()), sealed->data(), &len);
    // On failure, sealed is emptied rather than left holding the 4096 zero bytes.
    sealed->resize(rv == NUBO_OK ? static_cast<size_t>(len) : 0);
    return rv;
}

bytes session(session_op op, nubo_ke_t *ks, const bytes &in)
{
    // Allows room for the input plus 256 bytes. A failed call returns empty, just as an empty
    // successful output would.
    bytes out(in.size() + 256);
    int len = static_cast<int>(out.size());
    if (op(ks, in.data(), static_cast<int>(in.size()), out.data(), &len) != NUBO_OK)
        return {};
    out.resize(static_cast<size_t>(len));
    return out;
}

bytes unwrap(const nubo_ke_t *ks, const unsigned char *wrapped, int wrapped_len)
{
    bytes value(16);
    int len = 16;
    // Reads the context's wbsm4 key and IV fields directly through the internal header, and
    // expects at most 16 unwrapped bytes.
    EXPECT_EQ(pkg_wbsm4_decrypt(ks->wbsm4_key, ks->wbsm4_key_len, ks->wbsm4_iv, ks->wbsm4_iv_len, wrapped, wrapped_len,
                                value.data(), &len),
              0);
    return value;
}
