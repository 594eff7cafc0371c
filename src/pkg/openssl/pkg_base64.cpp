#include <climits>
#include <cstdint>
#include <cstring>

#include <openssl/bio.h>
#include <openssl/evp.h>

#include "pkg/openssl/ossl_ptr.h"
#include "pkg/openssl/pkg.h"

using nubo::bio_ptr;

namespace
{

// A base64 filter pushed on the given source or sink; null on failure.
bio_ptr base64_chain(BIO *end, bool one_line)
{
    bio_ptr chain(end);
    if (!chain)
        return nullptr;
    BIO *filter = BIO_new(BIO_f_base64());
    if (filter == nullptr)
        return nullptr;
    if (one_line)
        BIO_set_flags(filter, BIO_FLAGS_BASE64_NO_NL);
    return bio_ptr(BIO_push(filter, chain.release()));
}

bool fits_int(int64_t n)
{
    return n <= INT_MAX;
}

bool is_alphabet(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The crypto library's filter decodes some malformed texts to other bytes
// than were meant (a missing "=", text after the padding, a lone "="), so
// the text is checked first: line breaks aside, only the alphabet, in whole
// groups of four, with at most two "=" at the very end.
bool is_strict_base64(const char *in, int in_len)
{
    int count = 0, padding = 0;
    for (int i = 0; i < in_len; ++i) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c == '\r' || c == '\n')
            continue;
        if (c == '=')
            ++padding;
        else if (padding > 0 || !is_alphabet(c))
            return false;
        ++count;
    }
    return count % 4 == 0 && padding <= 2;
}

} // namespace

int pkg_base64_decode(const char *in, int in_len, unsigned char *out, int *out_len)
{
    if (in == nullptr || in_len < 0 || out_len == nullptr)
        return -1;
    if (out == nullptr) {
        *out_len = (in_len / 4) * 3 + 1;
        return 0;
    }
    int room = *out_len;
    if (room <= 0 || !is_strict_base64(in, in_len))
        return -1;

    // Text without a line feed is read as one line, other text as lines.
    bool one_line = std::memchr(in, '\n', static_cast<size_t>(in_len)) == nullptr;
    bio_ptr b64 = base64_chain(BIO_new_mem_buf(in, in_len), one_line);
    if (!b64)
        return -1;
    int decoded = 0;
    while (BIO_ctrl(b64.get(), BIO_CTRL_PENDING, 0, nullptr) > 0) {
        if (room - decoded <= 0)
            return -1;
        int n = BIO_read(b64.get(), out + decoded, room - decoded);
        if (n <= 0)
            return -1;
        decoded += n;
    }
    *out_len = decoded;
    return 0;
}

int pkg_base64_encode(const unsigned char *in, int in_len, int line_breaks, char *out, int *out_len)
{
    if (in == nullptr || in_len < 0 || out_len == nullptr)
        return -1;
    if (out == nullptr) {
        int64_t size = (static_cast<int64_t>(in_len) + 2) / 3 * 4 + 1;
        if (!fits_int(size))
            return -1;
        *out_len = static_cast<int>(size);
        return 0;
    }
    int room = *out_len;

    BIO *sink = BIO_new(BIO_s_mem());
    bio_ptr b64 = base64_chain(sink, line_breaks == 0);
    if (!b64)
        return -1;
    if (BIO_write(b64.get(), in, in_len) != in_len || BIO_flush(b64.get()) <= 0)
        return -1;

    // The text and its NUL must fit.
    int produced = 0;
    while (BIO_ctrl_pending(sink) > 0) {
        if (room - produced <= 0)
            return -1;
        int n = BIO_read(sink, out + produced, room - produced);
        if (n <= 0 || produced + n >= room)
            return -1;
        produced += n;
        out[produced] = '\0';
    }
    *out_len = produced;
    return 0;
}
