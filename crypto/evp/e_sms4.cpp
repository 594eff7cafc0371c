// SM4 in ECB, CBC, CFB, OFB and CTR, and SMS4 (CBC). The CBC records run on
// the IPP kit; the other modes run the software block function under the
// crypto library's generic mode routines.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "crypto/evp/sm_evp.h"

#include <cstdint>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/modes.h>
#include <openssl/objects.h>

#include "crypto/objects/sm_objects.h"
#include "crypto/sm4/sms4.h"
#include "crypto/sm4/sms4_ipp.h"

namespace {

// Per-context state, allocated by the library at the size set with
// EVP_CIPHER_meth_set_impl_ctx_size. It holds the expanded encryption round keys for the software
// modes and the 16 raw key bytes the kit's CBC calls take.
struct sm4_cipher_data {
    sms4_key_t round_keys;
    unsigned char raw_key[16];
};

// The generic routines take size_t lengths; the kit an int: go in chunks.
constexpr size_t kChunk = size_t{1} << 30;
// The SM4 block size in bytes.
constexpr int kBlock = 16;

sm4_cipher_data *data_of(EVP_CIPHER_CTX *ctx)
{
    return static_cast<sm4_cipher_data *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
}

bool encrypting(const EVP_CIPHER_CTX *ctx)
{
    return EVP_CIPHER_CTX_is_encrypting(ctx) == 1;
}

// A null key is an IV-only restart that leaves the key state as it was. Only the encryption
// schedule is stored: ECB decryption reverses it, and CFB, OFB and CTR only ever encrypt.
int sm4_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int)
{
    if (key == nullptr)
        return 1;
    sm4_cipher_data *d = data_of(ctx);
    // Exactly 16 bytes are read, the key length every record declares.
    std::memcpy(d->raw_key, key, sizeof(d->raw_key));
    sms4_set_encrypt_key(&d->round_keys, key);
    return 1;
}

// CBC on the kit. The IV becomes the last ciphertext block of each chunk;
// decrypting saves it first so that in-place decryption chains correctly.
int cbc_chunk(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t n)
{
    // n is a positive multiple of 16, at most kChunk, so the int cast holds and out + n - 16 is
    // the last block.
    sm4_cipher_data *d = data_of(ctx);
    unsigned char *iv = EVP_CIPHER_CTX_iv_noconst(ctx);
    if (encrypting(ctx)) {
        if (!ipp_sms4_cbc_encrypt(in, out, static_cast<int>(n), d->raw_key, iv))
            return 0;
        // The last ciphertext block becomes the IV for the next chunk or call.
        std::memcpy(iv, out + n - kBlock, kBlock);
    } else {
        unsigned char next_iv[kBlock];
        // Copied before the call, because when out and in are the same buffer the call overwrites
        // it.
        std::memcpy(next_iv, in + n - kBlock, kBlock);
        if (!ipp_sms4_cbc_decrypt(in, out, static_cast<int>(n), d->raw_key, iv))
            return 0;
        std::memcpy(iv, next_iv, kBlock);
    }
    return 1;
}

bool whole_blocks(size_t len)
{
    // Rejects zero and partial lengths: 40 fails and 48 passes. No record here pads or buffers a
    // tail.
    return len > 0 && len % kBlock == 0;
}

int sm4_cbc_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    if (!whole_blocks(len))
        return 0;
    // len = 2^31 + 32, for example, runs two chunks of 2^30 bytes and then one of 32, with
    // cbc_chunk carrying the IV across.
    for (; len >= kChunk; len -= kChunk, in += kChunk, out += kChunk)
        if (!cbc_chunk(ctx, out, in, kChunk))
            return 0;
    return len > 0 ? cbc_chunk(ctx, out, in, len) : 1;
}

int sms4_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    // One kit call: its length is an int.
    if (!whole_blocks(len) || len > static_cast<size_t>(INT32_MAX))
        return 0;
    return cbc_chunk(ctx, out, in, len);
}

int sm4_ecb_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    // Bytes past the last whole block are left untouched, since the loop stops once off + 16
    // exceeds len.
    const sm4_cipher_data *d = data_of(ctx);
    if (encrypting(ctx)) {
        for (size_t off = 0; off + kBlock <= len; off += kBlock)
            sms4_encrypt(in + off, out + off, &d->round_keys);
        return 1;
    }
    // Decryption: the same rounds with the round keys in reverse order.
    sms4_key_t reversed;
    // The reversed copy lives on the stack, is rebuilt on every call and is wiped before
    // returning.
    for (int i = 0; i < 32; ++i)
        reversed.rk[i] = d->round_keys.rk[31 - i];
    for (size_t off = 0; off + kBlock <= len; off += kBlock)
        sms4_encrypt(in + off, out + off, &reversed);
    OPENSSL_cleanse(&reversed, sizeof(reversed));
    return 1;
}

template <typename StreamFn>
int in_chunks(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len, StreamFn fn)
{
    // Each chunk passes in the context's num, the position inside the current block, and stores it
    // back. A later call then resumes mid-block: 20 bytes leave num at 4.
    while (len > 0) {
        size_t n = len < kChunk ? len : kChunk;
        int num = EVP_CIPHER_CTX_get_num(ctx);
        fn(out, in, n, &num);
        EVP_CIPHER_CTX_set_num(ctx, num);
        in += n;
        out += n;
        len -= n;
    }
    return 1;
}

int sm4_cfb128_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    const sm4_cipher_data *d = data_of(ctx);
    // CFB needs the direction; OFB and CTR apply the same keystream both ways.
    int enc = encrypting(ctx) ? 1 : 0;
    return in_chunks(ctx, out, in, len, [&](unsigned char *o, const unsigned char *i, size_t n, int *num) {
        CRYPTO_cfb128_encrypt(i, o, n, &d->round_keys, EVP_CIPHER_CTX_iv_noconst(ctx), num, enc, sms4_encrypt);
    });
}

int sm4_ofb_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    const sm4_cipher_data *d = data_of(ctx);
    return in_chunks(ctx, out, in, len, [&](unsigned char *o, const unsigned char *i, size_t n, int *num) {
        CRYPTO_ofb128_encrypt(i, o, n, &d->round_keys, EVP_CIPHER_CTX_iv_noconst(ctx), num, sms4_encrypt);
    });
}

int sm4_ctr_cipher(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len)
{
    const sm4_cipher_data *d = data_of(ctx);
    unsigned int num = static_cast<unsigned int>(EVP_CIPHER_CTX_get_num(ctx));
    // No chunking is needed because the counter routine takes a size_t. buf keeps the current
    // keystream block and num counts its used bytes, so calls of any length continue the stream.
    CRYPTO_ctr128_encrypt(in, out, len, &d->round_keys, EVP_CIPHER_CTX_iv_noconst(ctx),
                          EVP_CIPHER_CTX_buf_noconst(ctx), &num, sms4_encrypt);
    EVP_CIPHER_CTX_set_num(ctx, static_cast<int>(num));
    return 1;
}

using do_cipher_fn = int (*)(EVP_CIPHER_CTX *, unsigned char *, const unsigned char *, size_t);

struct record_row {
    const char *object; // short name, or the OID where the stock name differs
    // 16 for ECB and CBC; 1 for the stream modes, so the library passes any length through.
    int block;
    // The IV length: 0 for ECB, 16 for the rest.
    int iv;
    unsigned long flags;
    do_cipher_fn cipher;
};

// The nid comes from the object text once the added objects are registered, and every record takes
// a 16-byte key. If any setter fails, the record is freed and nullptr is returned.
const EVP_CIPHER *make_record(const record_row &row)
{
    sm_objects_add();
    int nid = OBJ_txt2nid(row.object);
    if (nid == NID_undef)
        return nullptr;
    EVP_CIPHER *c = EVP_CIPHER_meth_new(nid, row.block, 16);
    if (c == nullptr)
        return nullptr;
    if (EVP_CIPHER_meth_set_iv_length(c, row.iv) != 1 || EVP_CIPHER_meth_set_flags(c, row.flags) != 1 ||
        EVP_CIPHER_meth_set_init(c, sm4_init_key) != 1 || EVP_CIPHER_meth_set_do_cipher(c, row.cipher) != 1 ||
        EVP_CIPHER_meth_set_impl_ctx_size(c, sizeof(sm4_cipher_data)) != 1) {
        EVP_CIPHER_meth_free(c);
        return nullptr;
    }
    return c;
}

// Lets the library encode the IV as the default ASN.1 algorithm parameters. The CTR row leaves it
// unset.
constexpr unsigned long kAsn1 = EVP_CIPH_FLAG_DEFAULT_ASN1;

} // namespace

extern "C" {

// Each accessor builds its record on the first call and returns the same pointer afterwards,
// nullptr included if make_record failed.
const EVP_CIPHER *sm4_ipp_ecb(void)
{
    static const EVP_CIPHER *const c =
        make_record({"1.2.156.10197.1.104.1", 16, 0, EVP_CIPH_ECB_MODE | kAsn1, sm4_ecb_cipher});
    return c;
}

const EVP_CIPHER *sm4_ipp_cbc(void)
{
    static const EVP_CIPHER *const c =
        make_record({"1.2.156.10197.1.104.2", 16, 16, EVP_CIPH_CBC_MODE | kAsn1, sm4_cbc_cipher});
    return c;
}

const EVP_CIPHER *sm4_ipp_cfb128(void)
{
    static const EVP_CIPHER *const c =
        make_record({"1.2.156.10197.1.104.4", 1, 16, EVP_CIPH_CFB_MODE | kAsn1, sm4_cfb128_cipher});
    return c;
}

const EVP_CIPHER *sm4_ipp_ofb(void)
{
    static const EVP_CIPHER *const c =
        make_record({"1.2.156.10197.1.104.3", 1, 16, EVP_CIPH_OFB_MODE | kAsn1, sm4_ofb_cipher});
    return c;
}

const EVP_CIPHER *sm4_ipp_ctr(void)
{
    static const EVP_CIPHER *const c =
        make_record({"1.2.156.10197.1.104.7", 1, 16, EVP_CIPH_CTR_MODE, sm4_ctr_cipher});
    return c;
}

// The SMS4 record takes the arc one level above the SM4 modes and does its CBC in one kit call,
// capped at INT32_MAX bytes.
const EVP_CIPHER *EVP_sms4(void)
{
    static const EVP_CIPHER *const c =
        make_record({"1.2.156.10197.1.104", 16, 16, EVP_CIPH_CBC_MODE | kAsn1, sms4_cipher});
    return c;
}

} // extern "C"
