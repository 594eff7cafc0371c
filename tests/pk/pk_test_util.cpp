/*
 * Gives the public-key tests hex conversion, stock SM2 and RSA keys from the default providers,
 * raw SM2 key bytes, provider digests, the byte string hashed into SM2's Z, and a scratch
 * directory and shell runner for the openssl tool. The byte extractors and provider_digest report
 * failure as an empty vector. temp_dir removes its directory through run, so cleanup needs a POSIX
 * shell.
 */
#include "pk/pk_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

namespace pktest {

bytes unhex(const std::string &hex)
{
    bytes out;
    // Two digits make one byte, and with an odd length the last digit is dropped, so "ABC" gives
    // {0xAB}.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

std::string hex(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

pkey_ptr stock_sm2_key()
{
    return pkey_ptr(EVP_PKEY_Q_keygen(nullptr, nullptr, "SM2"));
}

pkey_ptr stock_rsa_key(int bits)
{
    // The RSA form of EVP_PKEY_Q_keygen reads the modulus size as a size_t vararg, hence the cast.
    return pkey_ptr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
}

bytes sm2_priv_bytes(EVP_PKEY *key)
{
    BIGNUM *d = nullptr;
    // Left-padding keeps d at 32 bytes even when the scalar is short; any failure empties the
    // result.
    bytes out(32);
    if (!EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &d) ||
        BN_bn2binpad(d, out.data(), 32) != 32)
        out.clear();
    BN_clear_free(d);
    return out;
}

bytes sm2_pub_bytes(EVP_PKEY *key)
{
    // 65 bytes fits the uncompressed point; on failure len is 0 and the result is empty.
    bytes out(65);
    size_t len = 0;
    if (!EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(), &len))
        len = 0;
    out.resize(len);
    return out;
}

bytes provider_digest(const char *name, const bytes &data)
{
    md_ptr md(EVP_MD_fetch(nullptr, name, nullptr));
    bytes out(EVP_MAX_MD_SIZE);
    unsigned int len = 0;
    if (!md || !EVP_Digest(data.data(), data.size(), out.data(), &len, md.get(), nullptr))
        len = 0;
    out.resize(len);
    return out;
}

bytes provider_sm3(const bytes &data)
{
    return provider_digest("SM3", data);
}

bytes sm2_z_input(const bytes &pub65)
{
    EC_GROUP *g = EC_GROUP_new_by_curve_name(NID_sm2);
    BIGNUM *p = BN_new(), *a = BN_new(), *b = BN_new(), *gx = BN_new(), *gy = BN_new();
    const char id[] = "1234567812345678";
    bytes in;
    in.reserve(2 + 16 + 6 * 32);
    // ENTL is the id length in bits, big-endian: 16 * 8 = 128 = 0x0080.
    in.push_back(0x00);
    in.push_back(0x80);
    in.insert(in.end(), id, id + 16);
    if (EC_GROUP_get_curve(g, p, a, b, nullptr) &&
        EC_POINT_get_affine_coordinates(g, EC_GROUP_get0_generator(g), gx, gy, nullptr)) {
        // a, b, xG and yG are appended, each padded to 32 bytes; p is fetched but not appended.
        for (BIGNUM *v : {a, b, gx, gy}) {
            unsigned char buf[32];
            BN_bn2binpad(v, buf, 32);
            in.insert(in.end(), buf, buf + 32);
        }
    }
    // Skipping the 0x04 prefix appends only xA || yA.
    in.insert(in.end(), pub65.begin() + 1, pub65.end());
    for (BIGNUM *v : {p, a, b, gx, gy})
        BN_free(v);
    EC_GROUP_free(g);
    return in;
}

temp_dir::temp_dir()
{
    char tmpl[] = "/tmp/nubo-pk-XXXXXX";
    if (mkdtemp(tmpl) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
}

temp_dir::~temp_dir()
{
    run("rm -rf '" + dir_ + "'");
}

void temp_dir::write(const std::string &name, const bytes &data) const
{
    std::ofstream f(path(name), std::ios::binary);
    f.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
}

bytes temp_dir::read(const std::string &name) const
{
    std::ifstream f(path(name), std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

int run(const std::string &cmd, std::string *out)
{
    // The subshell groups the whole line, so the stderr of every part joins the captured text.
    FILE *p = popen(("( " + cmd + " ) 2>&1").c_str(), "r");
    if (p == nullptr)
        return -1;
    std::string text;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), p)) > 0)
        text.append(buf, n);
    int status = pclose(p);
    if (out != nullptr)
        *out = text;
    // A normal exit gives the exit code; death by a signal, like a failed popen, gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace pktest
