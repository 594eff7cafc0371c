// The scripting members of INuboControl: the BSTR layer over the member
// logic. Arguments become narrow texts in the ANSI code page (a null BSTR a
// null text, the text ending at the first NUL), results come back through the
// same code page, and no exception leaves a member.
#include "control.h"

#include <cstring>
#include <new>
#include <optional>
#include <string>

namespace nuboctl {

namespace {

// A BSTR argument as narrow text; null for a null BSTR.
class narrow_arg {
public:
    // Converts in two passes with WideCharToMultiByte: the first call only measures and the second
    // fills text_. Passing wide_len rather than -1 means no terminator is counted or written, so
    // text_ holds exactly the converted bytes.
    explicit narrow_arg(BSTR text)
    {
        // A null BSTR leaves value_ null, which the members tell apart from empty text. An empty
        // BSTR skips the conversion and still gets a pointer to the empty text_, so the member
        // sees "" rather than null.
        if (text == nullptr)
            return;
        int wide_len = static_cast<int>(wcslen(text));
        if (wide_len > 0) {
            int len = WideCharToMultiByte(CP_ACP, 0, text, wide_len, nullptr, 0, nullptr, nullptr);
            // A failed conversion leaves text_ empty, so the member receives "" and not null.
            if (len > 0) {
                text_.resize(static_cast<size_t>(len));
                WideCharToMultiByte(CP_ACP, 0, text, wide_len, text_.data(), len, nullptr, nullptr);
                // Trims text_ at its first NUL, so its size matches what readers of the c_str
                // pointer see.
                text_.resize(std::strlen(text_.c_str()));
            }
        }
        // value_ points into text_, so the object must stay where it is. This is why copying is
        // deleted. The pointer is good only while the narrow_arg lives.
        value_ = text_.c_str();
    }
    narrow_arg(const narrow_arg &) = delete;
    narrow_arg &operator=(const narrow_arg &) = delete;

    const char *get() const { return value_; }

private:
    std::string text_;
    const char *value_ = nullptr;
};

// A narrow result as a new BSTR; an unset result leaves the out value null.
HRESULT to_bstr(const text_result &text, BSTR *out)
{
    *out = nullptr;
    if (!text)
        return S_OK;
    int len = 0;
    if (!text->empty()) {
        // The sizing call: with a null buffer, MultiByteToWideChar returns the number of wide
        // characters the text needs.
        len = MultiByteToWideChar(CP_ACP, 0, text->data(), static_cast<int>(text->size()), nullptr, 0);
        // A failed conversion yields an empty BSTR rather than an error.
        if (len <= 0)
            len = 0;
    }
    // A null source asks SysAllocStringLen for len characters without copying anything into them;
    // the second conversion then fills them.
    BSTR result = SysAllocStringLen(nullptr, static_cast<UINT>(len));
    if (result == nullptr)
        return E_OUTOFMEMORY;
    if (len > 0)
        MultiByteToWideChar(CP_ACP, 0, text->data(), static_cast<int>(text->size()), result, len);
    // Puts the terminator right after the len characters, including when len is 0.
    result[len] = L'\0';
    *out = result;
    return S_OK;
}

// Runs a member; a failed allocation in the conversions is E_OUTOFMEMORY
// rather than an exception crossing COM.
template <typename Body>
HRESULT guarded(Body body) noexcept
{
    // Catches everything, so the noexcept holds: bad_alloc maps to E_OUTOFMEMORY and any other
    // exception maps to E_UNEXPECTED.
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

// A member with a text result: the member's HRESULT, unless the result
// cannot be made.
template <typename Call>
HRESULT with_text_result(BSTR *out, Call call)
{
    // A null out pointer is refused before the member runs, so the member logic is never called.
    if (out == nullptr)
        return E_POINTER;
    *out = nullptr;
    return guarded([&] {
        text_result text;
        // The member's int32 status is handed back as the HRESULT unchanged.
        HRESULT hr = static_cast<HRESULT>(call(&text));
        HRESULT made = to_bstr(text, out);
        // A failure to build the BSTR outranks the member's status. Otherwise the member's status
        // wins, even when a result was also produced.
        return FAILED(made) ? made : hr;
    });
}

// A member with a status result.
template <typename Call>
HRESULT with_status_result(LONG *ret, Call call)
{
    if (ret == nullptr)
        return E_POINTER;
    return guarded([&] {
        int32_t status = 0;
        // *ret gets the status even when hr reports a failure, so the script always sees it.
        HRESULT hr = static_cast<HRESULT>(call(&status));
        *ret = status;
        return hr;
    });
}

} // namespace

STDMETHODIMP CNuboControl::set_logfile(BSTR log_file)
{
    // The temporary narrow_arg lives until the end of the full expression, so the pointer from
    // get() stays valid for the whole call.
    return guarded([&] { return static_cast<HRESULT>(members_.set_logfile(narrow_arg(log_file).get())); });
}

STDMETHODIMP CNuboControl::get_version(BSTR *ver)
{
    return with_text_result(ver, [&](text_result *text) { return members_.get_version(text); });
}

STDMETHODIMP CNuboControl::get_strerror(LONG err, BSTR *msg)
{
    return with_text_result(msg, [&](text_result *text) { return members_.get_strerror(err, text); });
}

STDMETHODIMP CNuboControl::base64_encode(BSTR data, BSTR *out)
{
    return with_text_result(out, [&](text_result *text) {
        return members_.base64_encode(narrow_arg(data).get(), text);
    });
}

STDMETHODIMP CNuboControl::base64_decode(BSTR str, BSTR *data)
{
    return with_text_result(data, [&](text_result *text) {
        return members_.base64_decode(narrow_arg(str).get(), text);
    });
}

// Has no status out value, so unlike the ke_free path it checks the handle pointer itself.
STDMETHODIMP CNuboControl::ke_new(LONGLONG *ctx)
{
    if (ctx == nullptr)
        return E_POINTER;
    return guarded([&] {
        int64_t handle = 0;
        HRESULT hr = static_cast<HRESULT>(members_.ke_new(&handle));
        // *ctx is written only on S_OK, so after any failing status the caller's variable keeps
        // its old value.
        if (hr == S_OK)
            *ctx = handle;
        return hr;
    });
}

// The unsigned handle is reinterpreted as int64_t. Handles from ke_new are positive 63-bit
// numbers, so they come back unchanged.
STDMETHODIMP CNuboControl::ke_free(ULONGLONG ctx, LONG *ret)
{
    return with_status_result(ret, [&](int32_t *status) {
        return members_.ke_free(static_cast<int64_t>(ctx), status);
    });
}

STDMETHODIMP CNuboControl::ke_set_public_key(LONGLONG ctx, BSTR sig_key, BSTR enc_key, BSTR key_pass, LONG *ret)
{
    return with_status_result(ret, [&](int32_t *status) {
        // Named locals, so all three narrow texts outlive the call that reads them.
        narrow_arg sig(sig_key), enc(enc_key), pass(key_pass);
        return members_.ke_set_public_key(ctx, sig.get(), enc.get(), pass.get(), status);
    });
}

STDMETHODIMP CNuboControl::ke_set_certificate(LONGLONG ctx, BSTR sig_cert, BSTR enc_cert, BSTR key_pass, LONG *ret)
{
    return with_status_result(ret, [&](int32_t *status) {
        narrow_arg sig(sig_cert), enc(enc_cert), pass(key_pass);
        return members_.ke_set_certificate(ctx, sig.get(), enc.get(), pass.get(), status);
    });
}

STDMETHODIMP CNuboControl::ke_set_root_certificate(LONGLONG ctx, BSTR ca_cert, LONG *ret)
{
    return with_status_result(ret, [&](int32_t *status) {
        return members_.ke_set_root_certificate(ctx, narrow_arg(ca_cert).get(), status);
    });
}

STDMETHODIMP CNuboControl::ke_client_hello(LONGLONG ctx, BSTR *clnt_rand)
{
    return with_text_result(clnt_rand, [&](text_result *text) { return members_.ke_client_hello(ctx, text); });
}

STDMETHODIMP CNuboControl::ke_client_key_exchange(LONGLONG ctx, BSTR srvr_rand, BSTR srvr_sig_cert,
                                                  BSTR srvr_enc_cert, BSTR srvr_sign, BSTR *pre_master_key)
{
    return with_text_result(pre_master_key, [&](text_result *text) {
        // The four server texts are held in named locals until ke_client_key_exchange returns.
        narrow_arg rand(srvr_rand), sig_cert(srvr_sig_cert), enc_cert(srvr_enc_cert), sign(srvr_sign);
        return members_.ke_client_key_exchange(ctx, rand.get(), sig_cert.get(), enc_cert.get(), sign.get(), text);
    });
}

STDMETHODIMP CNuboControl::ke_encrypt(LONGLONG ctx, BSTR data, BSTR *cipher)
{
    return with_text_result(cipher, [&](text_result *text) {
        return members_.ke_encrypt(ctx, narrow_arg(data).get(), text);
    });
}

STDMETHODIMP CNuboControl::ke_decrypt(LONGLONG ctx, BSTR cipher, BSTR *data)
{
    return with_text_result(data, [&](text_result *text) {
        return members_.ke_decrypt(ctx, narrow_arg(cipher).get(), text);
    });
}

STDMETHODIMP CNuboControl::ke_hmac(LONGLONG ctx, BSTR data, BSTR *hmac)
{
    return with_text_result(hmac, [&](text_result *text) {
        return members_.ke_hmac(ctx, narrow_arg(data).get(), text);
    });
}

STDMETHODIMP CNuboControl::ke_cmac(LONGLONG ctx, BSTR data, BSTR *cmac)
{
    return with_text_result(cmac, [&](text_result *text) {
        return members_.ke_cmac(ctx, narrow_arg(data).get(), text);
    });
}

STDMETHODIMP CNuboControl::get_errCode(LONG *pVal)
{
    // Reads the status a previous member stored, without any conversion or guard.
    if (pVal == nullptr)
        return E_POINTER;
    *pVal = members_.err_code();
    return S_OK;
}

} // namespace nuboctl
