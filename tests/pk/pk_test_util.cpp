#include "pk/pk_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <openssl/core_names.h>
#include <openssl/rsa.h>

namespace pktest {

bytes unhex(const std::string &hex)
{
    bytes out;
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
    return pkey_ptr(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits)));
}

bytes sm2_priv_bytes(EVP_PKEY *key)
{
    BIGNUM *d = nullptr;
    bytes out(32);
    if (!EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_PRIV_KEY, &d) ||
        BN_bn2binpad(d, out.data(), 32) != 32)
        out.clear();
    BN_clear_free(d);
    return out;
}

bytes sm2_pub_bytes(EVP_PKEY *key)
{
    bytes out(65);
    size_t len = 0;
    if (!EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(), &len))
        len = 0;
    out.resize(len);
    return out;
}

bytes provider_sm3(const bytes &data)
{
    md_ptr md(EVP_MD_fetch(nullptr, "SM3", nullptr));
    bytes out(32);
    unsigned int len = 0;
    if (!md || !EVP_Digest(data.data(), data.size(), out.data(), &len, md.get(), nullptr))
        out.clear();
    return out;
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
    FILE *p = popen((cmd + " 2>&1").c_str(), "r");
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace pktest
