// Fuzz target for key reading from memory. The first byte picks the key-pair
// type, the second where the input splits into private and public side; an
// empty side is absent.
#include <cstddef>
#include <cstdint>

#include <openssl/evp.h>

#include "nubo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool started = nubo_library_init(nullptr) == NUBO_OK;
    (void)started;
    if (size < 2 || size > 65536)
        return 0;
    const int types[] = {NUBO_KEY_SM2, NUBO_KEY_RSA, 0};
    int type = types[data[0] % 3];
    size_t rest = size - 2;
    size_t split = rest == 0 ? 0 : data[1] % (rest + 1);
    const uint8_t *sk = data + 2, *pk = data + 2 + split;
    int sk_len = static_cast<int>(split), pk_len = static_cast<int>(rest - split);
    EVP_PKEY *key = nullptr;
    nubo_status_t rv = nubo_keypair_read(type, sk_len > 0 ? sk : nullptr, sk_len, pk_len > 0 ? pk : nullptr, pk_len,
                                         "pass", &key);
    if ((rv == NUBO_OK) != (key != nullptr))
        __builtin_trap();
    EVP_PKEY_free(key);
    return 0;
}
