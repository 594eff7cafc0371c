/*
 * Fills caller buffers either with random bytes or with random upper-case hex digits taken from a
 * random big number. Neither function writes a terminator or keeps any state between calls.
 */
#include <climits>
#include <cstring>

#include <openssl/rand.h>

#include "pkg/openssl/ossl_ptr.h"
#include "pkg/openssl/pkg.h"

using nubo::bn_ptr;
using nubo::ossl_string_ptr;

int pkg_rand_bytes(int len, unsigned char *buf)
{
    if (len <= 0 || buf == nullptr)
        return -1;
    return RAND_bytes(buf, len) == 1 ? 0 : -1;
}

// len random hexadecimal characters, upper case, no terminator.
int pkg_rand_hex(int len, char *buf)
{
    // The upper limit keeps the len * 4 bit count passed to BN_rand within an int.
    if (len < 0 || len > INT_MAX / 4 || buf == nullptr)
        return -1;
    bn_ptr number(BN_new());
    if (!number || BN_rand(number.get(), len * 4, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1)
        return -1;
    ossl_string_ptr hex(BN_bn2hex(number.get()));
    if (!hex)
        return -1;
    size_t hex_len = std::strlen(hex.get());
    size_t want = static_cast<size_t>(len);
    if (hex_len > want)
        return -1;
    // BN_bn2hex drops leading zero bytes, so the text is left-padded with '0'. For example, len 4
    // with the value 0x00AB gives "AB", which is written as "00AB".
    std::memset(buf, '0', want - hex_len);
    std::memcpy(buf + (want - hex_len), hex.get(), hex_len);
    return 0;
}
