// The member logic of the scripting interface, below the BSTR layer: narrow
// texts in and out, byte strings as base64, the context as a 64-bit handle
// and the status of the last call in err_code(). Portable, so that it is
// built and tested on every platform; the COM layer only converts texts.
#ifndef NUBOCTL_MEMBERS_H
#define NUBOCTL_MEMBERS_H

#include <cstdint>
#include <optional>
#include <string>

namespace nuboctl {

// A member's text result: unset, or a text (possibly empty).
using text_result = std::optional<std::string>;

constexpr int32_t kOk = 0;    // S_OK
constexpr int32_t kFalse = 1; // S_FALSE

// Each member returns an HRESULT: S_OK, S_FALSE, or a library status, which
// never has the severity bit set, so a failing call raises no script error.
// Texts are null for a null BSTR.
class control_members {
  public:
    int32_t err_code() const { return err_code_; }

    int32_t set_logfile(const char *log_file);
    int32_t get_version(text_result *ver);
    int32_t get_strerror(int32_t err, text_result *msg) const;
    int32_t base64_encode(const char *data, text_result *out);
    int32_t base64_decode(const char *str, text_result *data);

    int32_t ke_new(int64_t *ctx);
    int32_t ke_free(int64_t ctx, int32_t *ret);
    int32_t ke_set_public_key(int64_t ctx, const char *sig_key, const char *enc_key, const char *key_pass,
                              int32_t *ret);
    int32_t ke_set_certificate(int64_t ctx, const char *sig_cert, const char *enc_cert, const char *key_pass,
                               int32_t *ret);
    int32_t ke_set_root_certificate(int64_t ctx, const char *ca_cert, int32_t *ret);
    int32_t ke_client_hello(int64_t ctx, text_result *clnt_rand);
    int32_t ke_client_key_exchange(int64_t ctx, const char *srvr_rand, const char *srvr_sig_cert,
                                   const char *srvr_enc_cert, const char *srvr_sign, text_result *pre_master_key);
    int32_t ke_encrypt(int64_t ctx, const char *data, text_result *cipher);
    int32_t ke_decrypt(int64_t ctx, const char *cipher, text_result *data);
    int32_t ke_hmac(int64_t ctx, const char *data, text_result *hmac);
    int32_t ke_cmac(int64_t ctx, const char *data, text_result *cmac);

  private:
    int32_t store(int32_t status)
    {
        err_code_ = status;
        return status;
    }

    int32_t err_code_ = 0;
};

} // namespace nuboctl

#endif
