// The reference server of the key exchange, on the stock crypto library only:
// it never loads the system's extensions. Each subcommand works on the files
// of one folder, so that a test (or a page script) can drive it step by step.
//
//   peer setup DIR sm2|rsa        root, intermediate, signing and encryption certificates
//   peer answer DIR CLIENT_RANDOM der|pem
//                                 a server random and the SM2 signature over client
//                                 random, server random and the two certificates
//   peer finish DIR ENCRYPTED_PRE_MASTER_KEY
//                                 decrypts the pre-master key and derives the session values
//   peer decrypt|encrypt|hmac|cmac DIR DATA
//                                 session operations with the derived values
//   peer show DIR FILE            the bytes of one of the folder's files
//
// Byte strings on the command line and on standard output are hexadecimal,
// or base64 after a leading --base64 (what a page script speaks).
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace
{

using bytes = std::vector<unsigned char>;

// User id for every SM2 signature here; without it both sides would hash a different Z and
// signatures would not verify.
constexpr char kDefaultId[] = "1234567812345678";

// Lets unique_ptr call the OpenSSL free function given as a template argument, so each alias below
// frees its object with the matching call.
template <typename T, void (*Free)(T *)> struct deleter {
    void operator()(T *p) const { Free(p); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, deleter<EVP_PKEY, EVP_PKEY_free>>;
using x509_ptr = std::unique_ptr<X509, deleter<X509, X509_free>>;
using md_ctx_ptr = std::unique_ptr<EVP_MD_CTX, deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using pkey_ctx_ptr = std::unique_ptr<EVP_PKEY_CTX, deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using cipher_ctx_ptr = std::unique_ptr<EVP_CIPHER_CTX, deleter<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using bio_ptr = std::unique_ptr<BIO, deleter<BIO, BIO_free_all>>;
using md_ptr = std::unique_ptr<EVP_MD, deleter<EVP_MD, EVP_MD_free>>;
using cipher_ptr = std::unique_ptr<EVP_CIPHER, deleter<EVP_CIPHER, EVP_CIPHER_free>>;
using mac_ptr = std::unique_ptr<EVP_MAC, deleter<EVP_MAC, EVP_MAC_free>>;
using mac_ctx_ptr = std::unique_ptr<EVP_MAC_CTX, deleter<EVP_MAC_CTX, EVP_MAC_CTX_free>>;

// Every failure becomes an exception that main turns into "peer: WHAT" on stderr and exit status
// 1.
void check(bool ok, const std::string &what)
{
    if (!ok)
        throw std::runtime_error(what);
}

// Reads two hex digits per byte with std::stoi; an odd length is refused before any byte is read.
bytes from_hex(const std::string &hex)
{
    check(hex.size() % 2 == 0, "odd hex length");
    bytes out;
    for (size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Lowercase, high nibble first: 0xAB gives "ab".
std::string to_hex(const bytes &b)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : b) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Set only by run, from a leading --base64; it picks the format of every parse_bytes and
// format_bytes call.
bool base64_io = false;

// EVP_DecodeBlock counts '=' padding as zero bytes, so its length is always a multiple of three;
// up to two trailing '=' are taken off. Example: "YWI=" decodes to 3, one '=' leaves 2 bytes. The
// extra byte of room is never kept.
bytes from_base64(const std::string &text)
{
    check(text.size() % 4 == 0, "base64 length");
    bytes out(text.size() / 4 * 3 + 1);
    int len = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(text.data()),
                              static_cast<int>(text.size()));
    check(len >= 0, "base64");
    size_t padding = 0;
    for (size_t i = text.size(); i > 0 && text[i - 1] == '=' && padding < 2; --i)
        ++padding;
    out.resize(static_cast<size_t>(len) - padding);
    return out;
}

std::string to_base64(const bytes &b)
{
    // Four characters per three bytes, rounded up, plus one for the terminator EVP_EncodeBlock
    // writes; resizing to its length drops that terminator. Four bytes give 8 characters.
    std::string out(4 * ((b.size() + 2) / 3) + 1, '\0');
    int len = EVP_EncodeBlock(reinterpret_cast<unsigned char *>(out.data()), b.data(), static_cast<int>(b.size()));
    out.resize(static_cast<size_t>(len));
    return out;
}

bytes parse_bytes(const std::string &text)
{
    return base64_io ? from_base64(text) : from_hex(text);
}

std::string format_bytes(const bytes &b)
{
    return base64_io ? to_base64(b) : to_hex(b);
}

bytes read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    check(in.good(), "cannot read " + path);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const bytes &content)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(content.data()), static_cast<std::streamsize>(content.size()));
    check(out.good(), "cannot write " + path);
}

// ---- Keys and certificates ----------------------------------------------------

pkey_ptr new_key(const std::string &kind)
{
    // RSA keys are 2048 bits; any kind other than "rsa" gives SM2.
    pkey_ptr key(kind == "rsa" ? EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(2048))
                               : EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
    check(key != nullptr, "key generation");
    return key;
}

// Every SM2 signature of the exchange uses the default user id. A key context
// given to the digest context stays the caller's, so both live here; the
// digest context goes first.
struct sm2_signer {
    // Declared before md, so it is destroyed after the digest context that points at it.
    pkey_ctx_ptr pctx;
    md_ctx_ptr md;
    EVP_MD_CTX *get() const { return md.get(); }
};

// Sets the user id on a fresh key context, hands that context to the digest context, then starts
// SM3 signing on it. A missing context or a refused id fails the one check.
sm2_signer sm2_sign_context(EVP_PKEY *key)
{
    sm2_signer s{pkey_ctx_ptr(EVP_PKEY_CTX_new(key, nullptr)), md_ctx_ptr(EVP_MD_CTX_new())};
    check(s.pctx && s.md && EVP_PKEY_CTX_set1_id(s.pctx.get(), kDefaultId, std::strlen(kDefaultId)) == 1, "sm2 id");
    EVP_MD_CTX_set_pkey_ctx(s.md.get(), s.pctx.get());
    // The key context argument is null because the digest context already holds pctx.
    check(EVP_DigestSignInit(s.md.get(), nullptr, EVP_sm3(), nullptr, key) == 1, "sm2 sign init");
    return s;
}

// Passing issuer and subject lets extensions that read them, such as the subject key identifier
// from "hash", be built.
void add_extension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &v3, nid, value);
    check(ext != nullptr, "extension");
    // X509_add_ext adds a copy, so the local extension is freed.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

x509_ptr make_cert(EVP_PKEY *key, const char *cn, X509 *issuer, EVP_PKEY *issuer_key, bool ca, const char *usage)
{
    x509_ptr cert(X509_new());
    // Version value 2 is X.509 v3, which extensions need.
    X509_set_version(cert.get(), 2);
    bytes serial(8);
    RAND_bytes(serial.data(), 8);
    // Clearing the top bit keeps the 8-byte serial positive when read as an ASN.1 INTEGER.
    serial[0] &= 0x7f;
    BIGNUM *bn = BN_bin2bn(serial.data(), 8, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Valid from one hour ago for thirty days, so a small clock difference does not make a fresh
    // certificate not yet valid.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 30L * 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME_add_entry_by_txt(X509_get_subject_name(cert.get()), "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    // With no issuer the certificate is self-signed: its issuer name is its own subject and its
    // own key signs it.
    X509 *signer_cert = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer_cert));
    add_extension(cert.get(), signer_cert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "critical,CA:FALSE");
    add_extension(cert.get(), signer_cert, NID_key_usage, usage);
    add_extension(cert.get(), signer_cert, NID_subject_key_identifier, "hash");
    // Every certificate is signed with SM2 and the default id, even one holding an RSA key; setup
    // only passes SM2 issuer keys.
    sm2_signer ctx = sm2_sign_context(issuer_key ? issuer_key : key);
    check(X509_sign_ctx(cert.get(), ctx.get()) > 0, "certificate signature");
    return cert;
}

bytes cert_der(X509 *cert)
{
    unsigned char *out = nullptr;
    int len = i2d_X509(cert, &out);
    check(len > 0, "der");
    // i2d_X509 allocates the encoding; it is copied and then freed with OPENSSL_free.
    bytes result(out, out + len);
    OPENSSL_free(out);
    return result;
}

bytes cert_pem(X509 *cert)
{
    bio_ptr bio(BIO_new(BIO_s_mem()));
    check(PEM_write_bio_X509(bio.get(), cert) == 1, "pem");
    char *data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    // data points into the BIO's memory, so the bytes are copied before bio is freed on return.
    return bytes(data, data + len);
}

bytes key_pem(EVP_PKEY *key)
{
    bio_ptr bio(BIO_new(BIO_s_mem()));
    // Written without encryption, so load_key needs no password.
    check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1, "key pem");
    char *data = nullptr;
    long len = BIO_get_mem_data(bio.get(), &data);
    return bytes(data, data + len);
}

pkey_ptr load_key(const std::string &path)
{
    bytes pem = read_file(path);
    bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    pkey_ptr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    check(key != nullptr, "key " + path);
    return key;
}

// Builds an SM2 root, an SM2 intermediate, and signing and encryption leaves under the
// intermediate; only the encryption key follows enc_kind. A second, unrelated root is written for
// tests that need a wrong anchor. The CA keys are not saved, so running setup again replaces the
// whole chain.
void setup(const std::string &dir, const std::string &enc_kind)
{
    pkey_ptr root_key = new_key("sm2"), mid_key = new_key("sm2"), sig_key = new_key("sm2");
    pkey_ptr enc_key = new_key(enc_kind);
    x509_ptr root = make_cert(root_key.get(), "Test Root CA", nullptr, nullptr, true, "critical,keyCertSign,cRLSign");
    x509_ptr mid = make_cert(mid_key.get(), "Test Intermediate CA", root.get(), root_key.get(), true,
                             "critical,keyCertSign,cRLSign");
    x509_ptr sig =
        make_cert(sig_key.get(), "server signing", mid.get(), mid_key.get(), false, "critical,digitalSignature");
    x509_ptr enc = make_cert(enc_key.get(), "server encryption", mid.get(), mid_key.get(), false,
                             "critical,keyEncipherment,dataEncipherment");
    x509_ptr stranger_root =
        make_cert(new_key("sm2").get(), "Other Root CA", nullptr, nullptr, true, "critical,keyCertSign,cRLSign");

    write_file(dir + "/root.pem", cert_pem(root.get()));
    write_file(dir + "/intermediate.pem", cert_pem(mid.get()));
    write_file(dir + "/other-root.pem", cert_pem(stranger_root.get()));
    // Both leaves are saved in PEM and DER, so answer can sign over whichever form the client
    // uses.
    for (auto [name, cert] : {std::pair{"sig", sig.get()}, std::pair{"enc", enc.get()}}) {
        write_file(dir + "/" + name + ".pem", cert_pem(cert));
        write_file(dir + "/" + name + ".der", cert_der(cert));
    }
    write_file(dir + "/sig.key", key_pem(sig_key.get()));
    write_file(dir + "/enc.key", key_pem(enc_key.get()));
}

// ---- The exchange ---------------------------------------------------------------

bytes sm2_sign(EVP_PKEY *key, const bytes &message)
{
    // Asks the signature size first, then signs; an SM2 signature's DER length varies, so the
    // buffer is cut to the length reported.
    sm2_signer ctx = sm2_sign_context(key);
    size_t len = 0;
    check(EVP_DigestSign(ctx.get(), nullptr, &len, message.data(), message.size()) == 1, "sign size");
    bytes sig(len);
    check(EVP_DigestSign(ctx.get(), sig.data(), &len, message.data(), message.size()) == 1, "sign");
    sig.resize(len);
    return sig;
}

// Signs client random, server random, signing certificate and encryption certificate, in that
// order, with the certificates in form "der" or "pem" as the file suffix. Saves both randoms for
// finish, which needs them.
void answer(const std::string &dir, const std::string &client_random_hex, const std::string &form)
{
    // The client random's length is not checked.
    bytes client_random = parse_bytes(client_random_hex);
    bytes server_random(32);
    check(RAND_bytes(server_random.data(), 32) == 1, "random");
    bytes signed_bytes = client_random;
    signed_bytes.insert(signed_bytes.end(), server_random.begin(), server_random.end());
    for (const char *name : {"sig", "enc"}) {
        bytes cert = read_file(dir + "/" + name + "." + form);
        signed_bytes.insert(signed_bytes.end(), cert.begin(), cert.end());
    }
    bytes signature = sm2_sign(load_key(dir + "/sig.key").get(), signed_bytes);
    // The randoms are written only after signing succeeds, so a failed answer leaves the earlier
    // files in place.
    write_file(dir + "/client_random", client_random);
    write_file(dir + "/server_random", server_random);
    std::printf("server_random=%s\nsignature=%s\n", format_bytes(server_random).c_str(),
                format_bytes(signature).c_str());
}

bytes decrypt_pre_master_key(EVP_PKEY *key, const bytes &sealed)
{
    pkey_ctx_ptr ctx(EVP_PKEY_CTX_new(key, nullptr));
    check(ctx && EVP_PKEY_decrypt_init(ctx.get()) == 1, "decrypt init");
    // RSA keys use PKCS#1 v1.5 padding; SM2 keys are left at their own scheme.
    if (EVP_PKEY_is_a(key, "RSA"))
        check(EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1, "rsa padding");
    size_t len = 0;
    // The first call only reports a size; the second sets len to the real plaintext length.
    check(EVP_PKEY_decrypt(ctx.get(), nullptr, &len, sealed.data(), sealed.size()) == 1, "decrypt size");
    bytes plain(len);
    check(EVP_PKEY_decrypt(ctx.get(), plain.data(), &len, sealed.data(), sealed.size()) == 1,
          "pre-master key decryption");
    plain.resize(len);
    return plain;
}

// The SM2 key derivation: SM3(Z || counter) for counters 1 and 2.
bytes sm3_kdf(const bytes &z, size_t out_len)
{
    // Appends the counter as four big-endian bytes (counter 1 adds 00 00 00 01) and hashes Z with
    // it. Each round gives 32 bytes, so 64 bytes take exactly two rounds; the resize trims any
    // excess when out_len is not a multiple of 32.
    md_ptr sm3(EVP_MD_fetch(nullptr, "SM3", nullptr));
    bytes out;
    for (unsigned counter = 1; out.size() < out_len; ++counter) {
        bytes block = z;
        for (int shift = 24; shift >= 0; shift -= 8)
            block.push_back(static_cast<unsigned char>(counter >> shift));
        unsigned char digest[32];
        unsigned int digest_len = 0;
        check(EVP_Digest(block.data(), block.size(), digest, &digest_len, sm3.get(), nullptr) == 1, "sm3");
        out.insert(out.end(), digest, digest + digest_len);
    }
    out.resize(out_len);
    return out;
}

// Decrypts the 48-byte pre-master key with enc.key and builds Z from client random, server random
// and that key; with 32-byte randoms, Z is 112 bytes. The 64 derived bytes go to "session", and
// the pre-master key is printed for the caller to compare.
void finish(const std::string &dir, const std::string &sealed_hex)
{
    bytes pre_master_key = decrypt_pre_master_key(load_key(dir + "/enc.key").get(), parse_bytes(sealed_hex));
    check(pre_master_key.size() == 48, "pre-master key length");
    bytes z = read_file(dir + "/client_random");
    bytes server_random = read_file(dir + "/server_random");
    z.insert(z.end(), server_random.begin(), server_random.end());
    z.insert(z.end(), pre_master_key.begin(), pre_master_key.end());
    write_file(dir + "/session", sm3_kdf(z, 64));
    std::printf("pre_master_key=%s\n", format_bytes(pre_master_key).c_str());
}

// ---- Session operations ----------------------------------------------------------

bytes session_part(const std::string &dir, size_t index)
{
    // The session file is four 16-byte parts: 0 the SM4 key, 1 the IV, 2 the HMAC key, 3 the CMAC
    // key. Index 2 gives bytes 32 to 47.
    bytes session = read_file(dir + "/session");
    check(session.size() == 64, "no session values");
    return bytes(session.begin() + static_cast<long>(16 * index), session.begin() + static_cast<long>(16 * index + 16));
}

// Each call starts a fresh CBC chain from the same key and IV, with EVP's default block padding.
// The extra 16 bytes of room cover one full padding block: 20 bytes in give 32 out.
bytes sm4_cbc(const std::string &dir, const bytes &in, bool encrypt)
{
    bytes key = session_part(dir, 0), iv = session_part(dir, 1);
    cipher_ptr cipher(EVP_CIPHER_fetch(nullptr, "SM4-CBC", nullptr));
    cipher_ctx_ptr ctx(EVP_CIPHER_CTX_new());
    check(EVP_CipherInit_ex(ctx.get(), cipher.get(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) == 1, "sm4 init");
    bytes out(in.size() + 16);
    int n = 0, m = 0;
    check(EVP_CipherUpdate(ctx.get(), out.data(), &n, in.data(), static_cast<int>(in.size())) == 1, "sm4 update");
    // A wrong key or broken padding fails here on decryption, which becomes an exception.
    check(EVP_CipherFinal_ex(ctx.get(), out.data() + n, &m) == 1, "sm4 final");
    out.resize(static_cast<size_t>(n + m));
    return out;
}

bytes mac(const std::string &dir, const bytes &data, bool hmac)
{
    // HMAC takes session part 2 with SM3, CMAC part 3 with SM4-CBC; algorithm must outlive params,
    // which only point at its text.
    bytes key = session_part(dir, hmac ? 2 : 3);
    mac_ptr m(EVP_MAC_fetch(nullptr, hmac ? "HMAC" : "CMAC", nullptr));
    mac_ctx_ptr ctx(EVP_MAC_CTX_new(m.get()));
    std::string algorithm = hmac ? "SM3" : "SM4-CBC";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(hmac ? OSSL_MAC_PARAM_DIGEST : OSSL_MAC_PARAM_CIPHER, algorithm.data(), 0),
        OSSL_PARAM_construct_end()};
    check(EVP_MAC_init(ctx.get(), key.data(), key.size(), params) == 1, "mac init");
    check(EVP_MAC_update(ctx.get(), data.data(), data.size()) == 1, "mac update");
    // 64 bytes of room exceed either tag: 32 for HMAC with SM3, 16 for CMAC with SM4.
    bytes out(64);
    size_t len = 0;
    check(EVP_MAC_final(ctx.get(), out.data(), &len, out.size()) == 1, "mac final");
    out.resize(len);
    return out;
}

int run(std::vector<std::string> args)
{
    // --base64 counts only as the very first argument.
    if (!args.empty() && args[0] == "--base64") {
        base64_io = true;
        args.erase(args.begin());
    }
    if (args.size() < 2)
        throw std::runtime_error("usage: peer COMMAND DIR ...");
    const std::string &command = args[0], &dir = args[1];
    // Throws "missing argument" instead of reading past the end of args.
    auto arg = [&args](size_t i) {
        check(args.size() > i, "missing argument");
        return args[i];
    };
    if (command == "setup")
        setup(dir, arg(2));
    else if (command == "answer")
        answer(dir, arg(2), args.size() > 3 ? args[3] : "der");
    else if (command == "finish")
        finish(dir, arg(2));
    else if (command == "decrypt" || command == "encrypt")
        std::printf("%s\n", format_bytes(sm4_cbc(dir, parse_bytes(arg(2)), command == "encrypt")).c_str());
    else if (command == "hmac" || command == "cmac")
        std::printf("%s\n", format_bytes(mac(dir, parse_bytes(arg(2)), command == "hmac")).c_str());
    else if (command == "show")
        std::printf("%s\n", format_bytes(read_file(dir + "/" + arg(2))).c_str());
    else
        throw std::runtime_error("unknown command " + command);
    return 0;
}

} // namespace

// Any exception from a subcommand, library errors included, ends with a one-line message and
// status 1.
int main(int argc, char **argv)
{
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "peer: %s\n", e.what());
        return 1;
    }
}
