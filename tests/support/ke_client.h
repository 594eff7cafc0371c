// Driving a key-exchange context from a test.
#ifndef NUBO_TEST_KE_CLIENT_H
#define NUBO_TEST_KE_CLIENT_H

#include <memory>

#include "nubo.h"
#include "nubo/nubo_ke_internal.h"
#include "support/test_support.h"

struct ke_deleter {
    void operator()(nubo_ke_t *ks) const { nubo_ke_free(ks); }
};
using ke_ptr = std::unique_ptr<nubo_ke_t, ke_deleter>;

ke_ptr new_context();
// A client hello; the 32-byte client random.
bytes client_hello(nubo_ke_t *ks);

// The server's answer as the page hands it in.
struct answer_input {
    bytes server_random;
    bytes sig_cert;
    bytes enc_cert;
    bytes signature;
    bool with_signature = true;
};

// The client key exchange with a 4096-byte output; sealed gets the encrypted
// pre-master key (empty on failure).
nubo_status_t key_exchange(nubo_ke_t *ks, const answer_input &a, bytes *sealed);

using session_op = nubo_status_t (*)(nubo_ke_t *, const unsigned char *, int, unsigned char *, int *);
// A session operation with room for the input plus 256 bytes; empty on failure.
bytes session(session_op op, nubo_ke_t *ks, const bytes &in);

// A wrapped session value of the context, unwrapped.
bytes unwrap(const nubo_ke_t *ks, const unsigned char *wrapped, int wrapped_len);

#endif
