/*
 * Wraps the crypto library's EVP cipher calls for block and AEAD modes. pkg_cipher_new builds a
 * context in a fixed order: cipher, IV length, CCM tag, key and IV, then additional data.
 * pkg_cipher_update and pkg_cipher_final then carry the message and, for GCM, the tag.
 * pkg_cipher_info alone decides the key and IV lengths and the AEAD mode, and it recognises the
 * SMS4 AEAD ciphers by name.
 */
#include <cstdio>

#include <openssl/evp.h>
#include <openssl/objects.h>

#include "pkg/openssl/ossl_ptr.h"
#include "pkg/openssl/pkg.h"

using nubo::cipher_ctx_ptr;

namespace
{

bool is_cipher_named(const EVP_CIPHER *cipher, const char *short_name)
{
    // An unknown short name gives NID_undef, which is never taken as a match, so the test is
    // false.
    int nid = OBJ_sn2nid(short_name);
    return nid != NID_undef && EVP_CIPHER_get_nid(cipher) == nid;
}

// The SMS4 AEAD records count by what they are, whatever their flags say.
int cipher_mode(const EVP_CIPHER *cipher)
{
    if (is_cipher_named(cipher, "SMS4-CCM"))
        return EVP_CIPH_CCM_MODE;
    if (is_cipher_named(cipher, "SMS4-GCM"))
        return EVP_CIPH_GCM_MODE;
    return EVP_CIPHER_get_mode(cipher);
}

bool ok(int rc)
{
    return rc == 1;
}

} // namespace

int pkg_cipher_info(const EVP_CIPHER *cipher, pkg_cipher_info_t *info)
{
    if (cipher == nullptr || info == nullptr)
        return -1;
    *info = {};
    int mode = cipher_mode(cipher);
    info->is_gcm = mode == EVP_CIPH_GCM_MODE;
    info->is_ccm = mode == EVP_CIPH_CCM_MODE;
    info->aead = info->is_gcm || info->is_ccm;
    info->key_len = EVP_CIPHER_get_key_length(cipher);
    info->iv_len = EVP_CIPHER_get_iv_length(cipher);
    return 0;
}

EVP_CIPHER_CTX *pkg_cipher_new(const EVP_CIPHER *cipher, const unsigned char *key, int key_len, const unsigned char *iv,
                               int iv_len, const unsigned char *aad, int aad_len, const unsigned char *tag, int tag_len,
                               int padding, int enc)
{
    if (cipher == nullptr)
        return nullptr;
    cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
    // The first init names only the cipher and direction, so the IV length and CCM tag can be set
    // before a key is given.
    if (!ctx || !ok(EVP_CipherInit_ex(ctx.get(), cipher, nullptr, nullptr, nullptr, enc)) ||
        !ok(EVP_CIPHER_CTX_set_padding(ctx.get(), padding)))
        return nullptr;

    pkg_cipher_info_t info;
    if (pkg_cipher_info(cipher, &info) != 0)
        return nullptr;
    if (key == nullptr || key_len != info.key_len)
        return nullptr;
    if (info.iv_len > 0) {
        if (iv == nullptr)
            return nullptr;
        // Only AEAD ciphers accept a different IV length, such as a 16-byte IV for GCM; every
        // other cipher must take exactly its own length.
        if (iv_len != info.iv_len &&
            (!info.aead || !ok(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_IVLEN, iv_len, nullptr))))
            return nullptr;
    }
    // CCM takes the tag length (and, decrypting, the expected tag) before the key.
    if (info.is_ccm &&
        !ok(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, tag_len, const_cast<unsigned char *>(tag))))
        return nullptr;
    if (!ok(EVP_CipherInit_ex(ctx.get(), nullptr, nullptr, key, iv, enc)))
        return nullptr;
    // Additional data go in before all message data.
    if (info.aead && aad != nullptr && aad_len > 0) {
        int produced = 0;
        // A null output buffer makes the update take aad as additional data, producing no message
        // bytes.
        if (!ok(EVP_CipherUpdate(ctx.get(), nullptr, &produced, aad, aad_len)))
            return nullptr;
    }
    if (!ok(EVP_CIPHER_CTX_set_padding(ctx.get(), padding)))
        return nullptr;
    // On every earlier return cipher_ctx_ptr frees the context; only here does the caller take
    // ownership of it.
    return ctx.release();
}

int pkg_cipher_update(EVP_CIPHER_CTX *ctx, const unsigned char *in, int in_len, unsigned char *out, int *out_len)
{
    // A null out would make an AEAD update take the input as additional data.
    if (ctx == nullptr || in == nullptr || out == nullptr || out_len == nullptr || in_len < 0)
        return -1;
    return ok(EVP_CipherUpdate(ctx, out, out_len, in, in_len)) ? 0 : -1;
}

int pkg_cipher_final(EVP_CIPHER_CTX *ctx, unsigned char *out, int *out_len, int tag_len, unsigned char *tag)
{
    if (ctx == nullptr || out_len == nullptr || EVP_CIPHER_CTX_get0_cipher(ctx) == nullptr)
        return -1;
    pkg_cipher_info_t info;
    if (pkg_cipher_info(EVP_CIPHER_CTX_get0_cipher(ctx), &info) != 0)
        return -1;
    // CCM runs no final step here: nothing is written and no tag is set or read.
    if (info.is_ccm) {
        *out_len = 0;
        return 0;
    }

    bool encrypting = EVP_CIPHER_CTX_is_encrypting(ctx) == 1;
    // When decrypting GCM, the expected tag is set before the final call, so a wrong tag makes the
    // final call fail.
    if (!encrypting && info.is_gcm && !ok(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, tag_len, tag))) {
        std::fprintf(stderr, "set AEAD tag and length error\n");
        return -1;
    }
    if (!ok(EVP_CipherFinal_ex(ctx, out, out_len)))
        return -1;
    // The tag is read only after the final call, and only when the caller gives room for it.
    if (encrypting && info.aead && tag_len > 0 && tag != nullptr &&
        !ok(EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, tag_len, tag)))
        return -1;
    return 0;
}

void pkg_cipher_free(EVP_CIPHER_CTX *ctx)
{
    EVP_CIPHER_CTX_free(ctx);
}
