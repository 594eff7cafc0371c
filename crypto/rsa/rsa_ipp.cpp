// RSA operations of the crypto library's RSA keys on the kit.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/objects.h>
#include <openssl/rand.h>

#include "../sm2/sm2_kit.h"
#include "rsa_ipp.h"

// "<source>:<line> - <text>" lines of the kit operations.
#define RSA_PRINT_STATUS(st) \
    std::fprintf(stderr, "%s:%d - %s\n", __FILE__, __LINE__, ippcpGetStatusString(st))
// Sets errno as well as printing it, so a caller can still read the cause after a 0 return.
#define RSA_PRINT_ERRNO(err)                                                                \
    do {                                                                                    \
        errno = (err);                                                                      \
        std::fprintf(stderr, "%s:%d - %d:%s\n", __FILE__, __LINE__, errno, std::strerror(errno)); \
    } while (0)
// flag is the kit's validity answer. It is printed before the status, so a wrong signature with a
// clean status shows flag 0 next to the no-error text.
#define RSA_PRINT_INVALID(flag, st) \
    std::fprintf(stderr, "%s:%d - %d:%s\n", __FILE__, __LINE__, (flag), ippcpGetStatusString(st))

using sm2kit::kit_alloc;
using sm2kit::kit_ptr;

namespace {

// Sizes the kit number to whole 32-bit words of v, at least one. A 2048-bit n takes 64 words,
// 65537 (17 bits) takes 1, and zero still gets 1. The result is null when allocation fails.
kit_ptr<IppsBigNumState> kit_number(const BIGNUM *v)
{
    auto b = sm2kit::bn(BN_num_bits(v) > 0 ? (BN_num_bits(v) + 31) / 32 : 1);
    if (b)
        ipp_rsa_set_bn(v, b.get());
    return b;
}

// A kit key with its scratch buffer, freed (and wiped) on every path.
template <typename Key>
struct kit_key {
    // Both owners start empty. A builder that fails midway leaves what it allocated here, and the
    // kit_key's destruction at the end of the caller releases it.
    kit_ptr<Key> key{nullptr, sm2kit::kit_free{0}};
    kit_ptr<Ipp8u> scratch{nullptr, sm2kit::kit_free{0}};
    int k = 0; // bytes of n
};

// Builds the kit public key in the order the kit needs: state size from the bit lengths, allocate,
// initialise, load n and e, then ask the initialised key how much scratch its operations take.
// Gives false on a missing n or e and on any kit failure; only the scratch allocation prints.
bool public_key(const RSA *rsa, kit_key<IppsRSAPublicKeyState> &out)
{
    const BIGNUM *n = nullptr, *e = nullptr;
    RSA_get0_key(rsa, &n, &e, nullptr);
    if (n == nullptr || e == nullptr)
        return false;
    int nbits = BN_num_bits(n), ebits = BN_num_bits(e), size = 0;
    auto kn = kit_number(n), ke = kit_number(e);
    if (!kn || !ke || ippsRSA_GetSizePublicKey(nbits, ebits, &size) != ippStsNoErr)
        return false;
    out.key = kit_alloc<IppsRSAPublicKeyState>(size);
    if (!out.key || ippsRSA_InitPublicKey(nbits, ebits, out.key.get(), size) != ippStsNoErr ||
        ippsRSA_SetPublicKey(kn.get(), ke.get(), out.key.get()) != ippStsNoErr ||
        ippsRSA_GetBufferSizePublicKey(&size, out.key.get()) != ippStsNoErr)
        return false;
    out.scratch = kit_alloc<Ipp8u>(size);
    if (!out.scratch) {
        RSA_PRINT_ERRNO(ENOMEM);
        return false;
    }
    // k is the byte length of n, e.g. 256 for a 2048-bit key. Every encryption and signature
    // output here is exactly k bytes.
    out.k = RSA_size(rsa);
    return true;
}

// A key of n and d alone (as read from raw numbers) takes the plain kind.
bool private_key_plain(const RSA *rsa, kit_key<IppsRSAPrivateKeyState> &out)
{
    const BIGNUM *n = nullptr, *d = nullptr;
    RSA_get0_key(rsa, &n, nullptr, &d);
    if (n == nullptr || d == nullptr)
        return false;
    int size = 0;
    auto kn = kit_number(n), kd = kit_number(d);
    if (!kn || !kd ||
        ippsRSA_GetSizePrivateKeyType1(BN_num_bits(n), BN_num_bits(d), &size) != ippStsNoErr)
        return false;
    out.key = kit_alloc<IppsRSAPrivateKeyState>(size);
    if (!out.key ||
        ippsRSA_InitPrivateKeyType1(BN_num_bits(n), BN_num_bits(d), out.key.get(), size) != ippStsNoErr ||
        ippsRSA_SetPrivateKeyType1(kn.get(), kd.get(), out.key.get()) != ippStsNoErr ||
        ippsRSA_GetBufferSizePrivateKey(&size, out.key.get()) != ippStsNoErr)
        return false;
    out.scratch = kit_alloc<Ipp8u>(size);
    if (!out.scratch) {
        RSA_PRINT_ERRNO(ENOMEM);
        return false;
    }
    out.k = RSA_size(rsa);
    return true;
}

// Prefers the CRT form built from p, q, dp, dq and qinv. If any one of them is missing, the key
// falls back to n and d alone. As in public_key, the scratch size is asked of the key after it is
// set.
bool private_key(const RSA *rsa, kit_key<IppsRSAPrivateKeyState> &out)
{
    const BIGNUM *p = nullptr, *q = nullptr, *dp = nullptr, *dq = nullptr, *qinv = nullptr;
    RSA_get0_factors(rsa, &p, &q);
    RSA_get0_crt_params(rsa, &dp, &dq, &qinv);
    if (p == nullptr || q == nullptr || dp == nullptr || dq == nullptr || qinv == nullptr)
        return private_key_plain(rsa, out);
    int size = 0;
    auto kp = kit_number(p), kq = kit_number(q), kdp = kit_number(dp), kdq = kit_number(dq),
         kqinv = kit_number(qinv);
    if (!kp || !kq || !kdp || !kdq || !kqinv ||
        ippsRSA_GetSizePrivateKeyType2(BN_num_bits(p), BN_num_bits(q), &size) != ippStsNoErr)
        return false;
    out.key = kit_alloc<IppsRSAPrivateKeyState>(size);
    if (!out.key ||
        ippsRSA_InitPrivateKeyType2(BN_num_bits(p), BN_num_bits(q), out.key.get(), size) !=
            ippStsNoErr ||
        ippsRSA_SetPrivateKeyType2(kp.get(), kq.get(), kdp.get(), kdq.get(), kqinv.get(),
                                   out.key.get()) != ippStsNoErr ||
        ippsRSA_GetBufferSizePrivateKey(&size, out.key.get()) != ippStsNoErr)
        return false;
    out.scratch = kit_alloc<Ipp8u>(size);
    if (!out.scratch) {
        RSA_PRINT_ERRNO(ENOMEM);
        return false;
    }
    out.k = RSA_size(rsa);
    return true;
}

// Maps the crypto library's digest number to the kit's hash id. NID_undef and every digest not
// listed map to SM3.
IppHashAlgId hash_id(int md_nid)
{
    switch (md_nid) {
    case NID_sha1: return ippHashAlg_SHA1;
    case NID_sha256: return ippHashAlg_SHA256;
    case NID_sha224: return ippHashAlg_SHA224;
    case NID_sha512: return ippHashAlg_SHA512;
    case NID_sha384: return ippHashAlg_SHA384;
    case NID_md5: return ippHashAlg_MD5;
    default: return ippHashAlg_SM3;
    }
}

// Raw operation on k bytes through kit numbers.
template <typename Key, typename Op>
int raw_op(const unsigned char *in, int in_len, unsigned char *out, int *out_len,
           kit_key<Key> &key, Op op)
{
    // One word more than k bytes need, so x can hold any input up to k bytes; k = 256 gives 65
    // words.
    int words = (key.k + 3) / 4 + 1;
    auto x = sm2kit::bn(words), y = sm2kit::bn(words);
    if (!x || !y)
        return 0;
    IppStatus st = ippsSetOctString_BN(in, in_len, x.get());
    if (st == ippStsNoErr)
        st = op(x.get(), y.get(), key.key.get(), key.scratch.get());
    if (st == ippStsNoErr)
        st = ippsGetOctString_BN(out, key.k, y.get());
    if (st != ippStsNoErr) {
        RSA_PRINT_STATUS(st);
        return 0;
    }
    *out_len = key.k;
    return 1;
}

} // namespace

extern "C" {

// Copies bn's magnitude as big-endian bytes into an existing kit number. The buffer has one spare
// byte so a zero bn still gets a non-empty allocation. It is wiped afterwards because bn may be a
// private exponent or factor.
int ipp_rsa_set_bn(const BIGNUM *bn, IppsBigNumState *kit_bn)
{
    int len = BN_num_bytes(bn);
    std::unique_ptr<unsigned char[]> buf(new (std::nothrow) unsigned char[static_cast<size_t>(len) + 1]);
    if (!buf)
        return 0;
    BN_bn2bin(bn, buf.get());
    IppStatus st = ippsSetOctString_BN(buf.get(), len, kit_bn);
    OPENSSL_cleanse(buf.get(), static_cast<size_t>(len) + 1);
    return st == ippStsNoErr;
}

int ipp_rsa_pkcs1_encrypt(const unsigned char *in, int in_len, unsigned char *out, int *out_len,
                          RSA *rsa)
{
    kit_key<IppsRSAPublicKeyState> key;
    if (!public_key(rsa, key))
        return 0;
    // Negative lengths and inputs longer than the modulus are refused before the kit sees them;
    // out must hold k bytes.
    if (in_len < 0 || in_len > key.k) {
        RSA_PRINT_ERRNO(EINVAL);
        return 0;
    }
    IppStatus st = ippsRSAEncrypt_PKCSv15(in, in_len, out, key.key.get(), key.scratch.get());
    if (st != ippStsNoErr) {
        RSA_PRINT_STATUS(st);
        return 0;
    }
    *out_len = key.k;
    return 1;
}

int ipp_rsa_pkcs1_decrypt(const unsigned char *in, int in_len, unsigned char *out, int *out_len,
                          RSA *rsa)
{
    kit_key<IppsRSAPrivateKeyState> key;
    if (!private_key(rsa, key))
        return 0;
    // The kit reads exactly k bytes: anything else is no ciphertext of this key.
    if (in_len != key.k) {
        RSA_PRINT_ERRNO(EINVAL);
        return 0;
    }
    // The kit sets *out_len to the length of the recovered message.
    IppStatus st = ippsRSADecrypt_PKCSv15(in, out, out_len, key.key.get(), key.scratch.get());
    if (st != ippStsNoErr) {
        RSA_PRINT_STATUS(st);
        return 0;
    }
    return 1;
}

int ipp_rsa_raw_encrypt(const unsigned char *in, int in_len, unsigned char *out, int *out_len,
                        RSA *rsa)
{
    kit_key<IppsRSAPublicKeyState> key;
    if (!public_key(rsa, key))
        return 0;
    if (in_len < 0 || in_len > key.k) {
        RSA_PRINT_ERRNO(EINVAL);
        return 0;
    }
    // ippsRSA_Encrypt is passed as raw_op's op, which loads in, applies the key and writes k
    // bytes.
    return raw_op(in, in_len, out, out_len, key, ippsRSA_Encrypt);
}

int ipp_rsa_raw_decrypt(const unsigned char *in, int in_len, unsigned char *out, int *out_len,
                        RSA *rsa)
{
    kit_key<IppsRSAPrivateKeyState> key;
    if (!private_key(rsa, key))
        return 0;
    if (in_len < 0 || in_len > key.k) {
        RSA_PRINT_ERRNO(EINVAL);
        return 0;
    }
    return raw_op(in, in_len, out, out_len, key, ippsRSA_Decrypt);
}

int ipp_rsa_pkcs1_sign(int md_nid, const unsigned char *msg, size_t msg_len, unsigned char *sig,
                       size_t *sig_len, RSA *rsa)
{
    kit_key<IppsRSAPrivateKeyState> key;
    // The kit takes an int length, so messages longer than INT_MAX are refused. The kit hashes msg
    // with the digest hash_id picks, and sig must hold k bytes.
    if (msg_len > INT_MAX || !private_key(rsa, key))
        return 0;
    IppStatus st = ippsRSASign_PKCS1v15(msg, static_cast<int>(msg_len), sig, key.key.get(), nullptr,
                                        hash_id(md_nid), key.scratch.get());
    if (st != ippStsNoErr) {
        RSA_PRINT_STATUS(st);
        return 0;
    }
    *sig_len = static_cast<size_t>(key.k);
    return 1;
}

int ipp_rsa_pss_sign(int md_nid, const unsigned char *msg, size_t msg_len, unsigned char *sig,
                     size_t *sig_len, RSA *rsa)
{
    kit_key<IppsRSAPrivateKeyState> key;
    if (msg_len > INT_MAX || !private_key(rsa, key))
        return 0;
    // The salt is as long as the digest.
    const EVP_MD *md = EVP_get_digestbyname(OBJ_nid2sn(md_nid));
    // The salt length follows the digest: SHA-256 gives 32 and SHA-512 gives 64. An unknown
    // digest, or a size outside 1..EVP_MAX_MD_SIZE, falls back to 32, so the salt array never
    // overflows.
    int salt_len = md != nullptr ? EVP_MD_get_size(md) : 32;
    if (salt_len <= 0 || salt_len > EVP_MAX_MD_SIZE)
        salt_len = 32;
    unsigned char salt[EVP_MAX_MD_SIZE];
    if (RAND_bytes(salt, salt_len) != 1)
        return 0;
    IppStatus st = ippsRSASign_PSS(msg, static_cast<int>(msg_len), salt, salt_len, sig,
                                   key.key.get(), nullptr, hash_id(md_nid), key.scratch.get());
    if (st != ippStsNoErr) {
        RSA_PRINT_STATUS(st);
        return 0;
    }
    *sig_len = static_cast<size_t>(key.k);
    return 1;
}

int ipp_rsa_pkcs1_verify(int md_nid, const unsigned char *msg, size_t msg_len,
                         const unsigned char *sig, size_t sig_len, RSA *rsa)
{
    // A signature must be exactly k bytes; any other length is refused before the key is built.
    if (sig_len != static_cast<size_t>(RSA_size(rsa))) {
        RSA_PRINT_ERRNO(EINVAL);
        return 0;
    }
    kit_key<IppsRSAPublicKeyState> key;
    if (msg_len > INT_MAX || !public_key(rsa, key))
        return 0;
    int valid = 0;
    IppStatus st = ippsRSAVerify_PKCS1v15(msg, static_cast<int>(msg_len), sig, &valid,
                                          key.key.get(), hash_id(md_nid), key.scratch.get());
    // Success needs both a no-error status and valid == 1. A no-error status with valid 0 counts
    // as a failed verification.
    if (st != ippStsNoErr || valid != 1) {
        RSA_PRINT_INVALID(valid, st);
        return 0;
    }
    return 1;
}

int ipp_rsa_pss_verify(int md_nid, const unsigned char *msg, size_t msg_len,
                       const unsigned char *sig, size_t sig_len, RSA *rsa)
{
    if (sig_len != static_cast<size_t>(RSA_size(rsa))) {
        RSA_PRINT_ERRNO(EINVAL);
        return 0;
    }
    kit_key<IppsRSAPublicKeyState> key;
    if (msg_len > INT_MAX || !public_key(rsa, key))
        return 0;
    int valid = 0;
    IppStatus st = ippsRSAVerify_PSS(msg, static_cast<int>(msg_len), sig, &valid, key.key.get(),
                                     hash_id(md_nid), key.scratch.get());
    if (st != ippStsNoErr || valid != 1) {
        RSA_PRINT_INVALID(valid, st);
        return 0;
    }
    return 1;
}

} // extern "C"
