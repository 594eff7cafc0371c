/*
 * Holds the member logic behind the scripting control. Binary arguments arrive as Base64 text,
 * which decode turns into bytes. Binary results go back as Base64, through encode or the
 * fixed-size exchange encoder. Key-exchange members resolve the script's handle with
 * ke_registry::find, so a number that is not live reaches the nubo calls as a null context. ke_new
 * must hand out a handle before the other ke members can use it, and ke_free retires it. Most
 * members record their status with store for err_code(), and guarded turns allocation failures
 * into NUBO_ERR_MEMORY.
 */
#include "NuboCtl/members/members.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "NuboCtl/members/ke_registry.h"
#include "NuboCtl/members/root_cert_file.h"
#include "NuboCtl/members/text_conv.h"
#include "nubo.h"
#include "os/os.h"

namespace nuboctl {

namespace {

using bytes = std::vector<unsigned char>;

// The byte room for the client random, the sealed pre-master key and HMAC/CMAC outputs, and also
// the character room for their Base64.
constexpr int kExchangeBufferSize = 4096;
// Extra output bytes beyond the decoded input length for encrypt and decrypt.
constexpr int kCipherHeadroom = 256;
constexpr size_t kVersionBufferSize = 2048;

bool is_empty(const char *text)
{
    return text == nullptr || *text == '\0';
}

// A byte-string argument: null and empty texts give nothing.
struct decoded {
    // Holds the decoded bytes once present is set. When present is false, ptr() and len() give
    // null and 0, so an absent argument reaches nubo as null/0.
    bytes data;
    bool present = false;
    const unsigned char *ptr() const { return present ? data.data() : nullptr; }
    int len() const { return present ? static_cast<int>(data.size()) : 0; }
};

nubo_status_t decode(const char *text, decoded *out)
{
    *out = decoded{};
    if (is_empty(text))
        return NUBO_OK;
    size_t text_len = std::strlen(text);
    // nubo takes int lengths, so a text of INT_MAX characters or more is refused before the cast.
    if (text_len >= INT_MAX)
        return NUBO_ERR_DECODE;
    // One byte more than the text is always enough, because decoded Base64 is shorter than its
    // text. For example, "QUJD" has 4 characters, gets a 5-byte buffer and decodes to 3 bytes.
    out->data.assign(text_len + 1, 0);
    int len = static_cast<int>(text_len);
    // len goes in by value as the text length and by address to receive the decoded count.
    nubo_status_t rv = nubo_crypto_base64_decode(text, len, out->data.data(), &len);
    if (rv != NUBO_OK)
        return rv;
    // Shrinks the buffer to the decoded count, so data.size() is the argument's real length.
    out->data.resize(static_cast<size_t>(len));
    out->present = true;
    return NUBO_OK;
}

// Base64 of m bytes into a buffer of 4 * ceil(m / 3) + 1 characters.
nubo_status_t encode(const unsigned char *data, int len, std::string *text)
{
    // For example, len 4 gives 4 * ((4 + 2) / 3) + 1 = 9 characters.
    size_t room = 4 * ((static_cast<size_t>(len) + 2) / 3) + 1;
    if (room > INT_MAX)
        return NUBO_ERR_ENCODE;
    std::vector<char> buf(room, 0);
    int out_len = static_cast<int>(room);
    nubo_status_t rv = nubo_crypto_base64_encode(data, len, buf.data(), &out_len);
    if (rv != NUBO_OK)
        return rv;
    text->assign(buf.data(), static_cast<size_t>(out_len));
    return NUBO_OK;
}

// Base64 into the fixed buffer of the key-exchange members.
nubo_status_t encode_exchange_output(const unsigned char *data, int len, std::string *text)
{
    // Unlike encode, the room here does not grow with the input, so a large output fails with the
    // encoder's status and text is left untouched.
    std::vector<char> buf(kExchangeBufferSize, 0);
    int out_len = kExchangeBufferSize;
    nubo_status_t rv = nubo_crypto_base64_encode(data, len, buf.data(), &out_len);
    if (rv == NUBO_OK)
        text->assign(buf.data(), static_cast<size_t>(out_len));
    return rv;
}

using session_op = nubo_status_t (*)(nubo_ke_t *, const unsigned char *, int, unsigned char *, int *);

// Runs a member body; a failed allocation becomes a memory status instead of
// an exception crossing into COM.
template <typename Body> int32_t guarded(int32_t *err_code, Body body)
{
    // Only bad_alloc is caught here, and it is written straight into err_code as well as returned.
    try {
        return body();
    } catch (const std::bad_alloc &) {
        *err_code = NUBO_ERR_MEMORY;
        return NUBO_ERR_MEMORY;
    }
}

// Writes the root-certificate file; the status of that step, or 0.
nubo_status_t write_root_certificate_file(const char *ca_cert, std::string *path)
{
    // os_expand_env returns malloc'd text, so std::free releases it on every return path. A null
    // result counts as an internal error.
    std::unique_ptr<char, decltype(&std::free)> expanded(os_expand_env(kRootCertificatePath), &std::free);
    if (!expanded)
        return NUBO_ERR_INTERNAL;
    *path = expanded.get();
    if (os_make_dirs(path->c_str()) != 0)
        return NUBO_ERR_CERT_NOT_EXIST;
    // "w+" truncates an existing file, so no earlier roots are left behind the new ones.
    std::FILE *file = std::fopen(path->c_str(), "w+");
    if (file == nullptr)
        return NUBO_ERR_FAILED;
    std::string pem = root_certificate_pem(ca_cert);
    // A file cut short must not pass for the page's roots.
    bool written = std::fwrite(pem.data(), 1, pem.size(), file) == pem.size();
    // fflush and fclose sit on the left of &&, so both run even after a short write, and the file
    // is always closed.
    written = std::fflush(file) == 0 && written;
    written = std::fclose(file) == 0 && written;
    return written ? NUBO_OK : NUBO_ERR_FAILED;
}

} // namespace

int32_t control_members::set_logfile(const char *log_file)
{
    // Tears the library down before setting it up again with the new log file. The init status is
    // only stored; the member itself always reports kOk.
    nubo_library_cleanup();
    nubo_config_t cfg = {log_file};
    store(nubo_library_init(&cfg));
    return kOk;
}

int32_t control_members::get_version(text_result *ver)
{
    char buf[kVersionBufferSize] = {};
    // snprintf cuts the text to fit 2047 characters, so a long library version cannot overrun buf.
    std::snprintf(buf, sizeof(buf), "2.0.0.2(%s)", nubo_version());
    *ver = std::string(buf);
    store(NUBO_OK);
    return kOk;
}

// Stores nothing, so err_code() still reports the previous member's status.
int32_t control_members::get_strerror(int32_t err, text_result *msg) const
{
    *msg = std::string(nubo_strerror(err));
    return kOk;
}

int32_t control_members::base64_encode(const char *data, text_result *out)
{
    return guarded(&err_code_, [&] {
        std::string utf8 = ansi_to_utf8(data != nullptr ? data : "");
        // Empty input, including null, returns before store, so err_code keeps its old value and
        // the result stays unset.
        if (utf8.empty())
            return kOk;
        std::string text;
        nubo_status_t rv =
            encode(reinterpret_cast<const unsigned char *>(utf8.data()), static_cast<int>(utf8.size()), &text);
        store(rv);
        *out = rv == NUBO_OK ? text : std::string();
        return kOk;
    });
}

int32_t control_members::base64_decode(const char *str, text_result *data)
{
    return guarded(&err_code_, [&] {
        // Only an empty or null text gives NUBO_ERR_PARAM with kFalse as the member's result.
        if (is_empty(str)) {
            store(NUBO_ERR_PARAM);
            return kFalse;
        }
        decoded bytes_in;
        // A bad Base64 text still returns kOk with an unset result; the decode status shows only
        // through err_code().
        if (store(decode(str, &bytes_in)) != NUBO_OK)
            return kOk;
        // The decoded bytes are read as UTF-8 and converted back to the ANSI code page.
        std::string utf8(reinterpret_cast<const char *>(bytes_in.data.data()), bytes_in.data.size());
        *data = utf8_to_ansi(utf8);
        return kOk;
    });
}

int32_t control_members::ke_new(int64_t *ctx)
{
    return guarded(&err_code_, [&] {
        nubo_ke_t *ks = nullptr;
        nubo_status_t rv = nubo_ke_new(&ks);
        // add owns ks from here on and frees it itself if no handle can be made. Its 0 covers both
        // out of memory and no random number.
        int64_t handle = rv == NUBO_OK ? ke_registry::add(ks) : 0;
        if (rv == NUBO_OK && handle == 0)
            rv = NUBO_ERR_MEMORY;
        // A failing status becomes the member's result, and *ctx is not written.
        if (store(rv) != NUBO_OK)
            return rv;
        *ctx = handle;
        return kOk;
    });
}

int32_t control_members::ke_free(int64_t ctx, int32_t *ret)
{
    // Handles are never 0, so freeing 0 is a successful no-op that leaves err_code alone.
    if (ctx == 0) {
        *ret = NUBO_OK;
        return kOk;
    }
    *ret = store(ke_registry::remove(ctx) ? NUBO_OK : NUBO_ERR_PARAM);
    return *ret;
}

int32_t control_members::ke_set_public_key(int64_t ctx, const char *sig_key, const char *enc_key, const char *key_pass,
                                           int32_t *ret)
{
    return guarded(&err_code_, [&] {
        decoded sig, enc;
        // The decodes run in order, so a bad signing key leaves the encryption key undecoded and
        // absent.
        nubo_status_t rv = decode(sig_key, &sig);
        if (rv == NUBO_OK)
            rv = decode(enc_key, &enc);
        if (rv == NUBO_OK)
            rv = nubo_ke_set_public_key(ke_registry::find(ctx).get(), sig.ptr(), sig.len(), enc.ptr(), enc.len(),
                                        key_pass);
        *ret = store(rv);
        return rv;
    });
}

int32_t control_members::ke_set_certificate(int64_t ctx, const char *sig_cert, const char *enc_cert,
                                            const char *key_pass, int32_t *ret)
{
    return guarded(&err_code_, [&] {
        decoded sig, enc;
        nubo_status_t rv = decode(sig_cert, &sig);
        if (rv == NUBO_OK)
            rv = decode(enc_cert, &enc);
        if (rv == NUBO_OK)
            rv = nubo_ke_set_certificate(ke_registry::find(ctx).get(), sig.ptr(), sig.len(), enc.ptr(), enc.len(),
                                         key_pass);
        *ret = store(rv);
        return rv;
    });
}

int32_t control_members::ke_set_root_certificate(int64_t ctx, const char *ca_cert, int32_t *ret)
{
    return guarded(&err_code_, [&] {
        // Starts as NUBO_ERR_PARAM, so only a null ca_cert fails here. An empty text still writes
        // the file.
        nubo_status_t rv = NUBO_ERR_PARAM;
        std::string path;
        if (ca_cert != nullptr)
            rv = write_root_certificate_file(ca_cert, &path);
        if (rv == NUBO_OK)
            rv = nubo_ke_set_root_certificate(ke_registry::find(ctx).get(), path.c_str(), nullptr);
        *ret = store(rv);
        return rv;
    });
}

int32_t control_members::ke_client_hello(int64_t ctx, text_result *clnt_rand)
{
    return guarded(&err_code_, [&] {
        // len enters as the room of random and comes back as the byte count that is encoded.
        unsigned char random[kExchangeBufferSize] = {};
        int len = kExchangeBufferSize;
        std::string text;
        nubo_status_t rv = nubo_ke_client_hello(ke_registry::find(ctx).get(), random, &len);
        if (rv == NUBO_OK)
            rv = encode_exchange_output(random, len, &text);
        *clnt_rand = rv == NUBO_OK ? text : std::string();
        return store(rv);
    });
}

int32_t control_members::ke_client_key_exchange(int64_t ctx, const char *srvr_rand, const char *srvr_sig_cert,
                                                const char *srvr_enc_cert, const char *srvr_sign,
                                                text_result *pre_master_key)
{
    return guarded(&err_code_, [&] {
        decoded rand, sig_cert, enc_cert, sign;
        nubo_status_t rv = NUBO_OK;
        // Each pair is tried only while rv is still NUBO_OK, so the first bad Base64 stops the
        // decoding and the rest stay absent.
        for (auto [text, out] : {std::pair{srvr_rand, &rand}, std::pair{srvr_sig_cert, &sig_cert},
                                 std::pair{srvr_enc_cert, &enc_cert}, std::pair{srvr_sign, &sign}}) {
            if (rv == NUBO_OK)
                rv = decode(text, out);
        }
        // Receives the sealed pre-master key; len enters as its room and returns as the bytes
        // written.
        std::vector<unsigned char> sealed(kExchangeBufferSize, 0);
        int len = kExchangeBufferSize;
        std::string text;
        if (rv == NUBO_OK)
            rv = nubo_ke_client_key_exchange(ke_registry::find(ctx).get(), rand.ptr(), rand.len(), sig_cert.ptr(),
                                             sig_cert.len(), enc_cert.ptr(), enc_cert.len(), sign.ptr(), sign.len(),
                                             sealed.data(), &len);
        if (rv == NUBO_OK)
            rv = encode_exchange_output(sealed.data(), len, &text);
        *pre_master_key = rv == NUBO_OK ? text : std::string();
        return store(rv);
    });
}

namespace {

// Encrypt, decrypt, HMAC and CMAC share their steps; only the call and the
// output room differ.
int32_t session_member(int32_t *err_code, int64_t ctx, const char *input, session_op op, bool sized_from_input,
                       text_result *result)
{
    return guarded(err_code, [&] {
        // Empty or null input is a success with an unset result, so the script gets a null BSTR.
        if (is_empty(input)) {
            *err_code = NUBO_OK;
            return kOk;
        }
        decoded in;
        nubo_status_t rv = decode(input, &in);
        std::vector<unsigned char> out;
        int len = 0;
        if (rv == NUBO_OK) {
            // For example, 100 decoded bytes to encrypt get 356 bytes of room, while HMAC and CMAC
            // always get 4096.
            size_t room = sized_from_input ? in.data.size() + kCipherHeadroom : kExchangeBufferSize;
            if (room > INT_MAX)
                rv = NUBO_ERR_PARAM;
            else {
                out.assign(room, 0);
                len = static_cast<int>(room);
                // len enters as the room of out and comes back as the bytes written, which encode
                // then reads.
                rv = op(ke_registry::find(ctx).get(), in.ptr(), in.len(), out.data(), &len);
            }
        }
        std::string text;
        // Uses the growing encode rather than the fixed exchange buffer, so large ciphertexts
        // still fit.
        if (rv == NUBO_OK)
            rv = encode(out.data(), len, &text);
        // The result is set only on success; any failure leaves it unset, so the script gets a
        // null BSTR.
        if (rv == NUBO_OK)
            *result = text;
        *err_code = rv;
        return rv;
    });
}

} // namespace

int32_t control_members::ke_encrypt(int64_t ctx, const char *data, text_result *cipher)
{
    // Encrypt and decrypt size their output from the input; HMAC and CMAC use the fixed room.
    return session_member(&err_code_, ctx, data, nubo_ke_encrypt, true, cipher);
}

int32_t control_members::ke_decrypt(int64_t ctx, const char *cipher, text_result *data)
{
    return session_member(&err_code_, ctx, cipher, nubo_ke_decrypt, true, data);
}

int32_t control_members::ke_hmac(int64_t ctx, const char *data, text_result *hmac)
{
    return session_member(&err_code_, ctx, data, nubo_ke_hmac, false, hmac);
}

int32_t control_members::ke_cmac(int64_t ctx, const char *data, text_result *cmac)
{
    return session_member(&err_code_, ctx, data, nubo_ke_cmac, false, cmac);
}

} // namespace nuboctl
