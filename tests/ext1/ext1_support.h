// Helpers of the extension tests: hex, the library start, stock references.
#ifndef NUBO_TESTS_EXT1_SUPPORT_H
#define NUBO_TESTS_EXT1_SUPPORT_H

#include <string>
#include <vector>

#include <openssl/engine.h>
#include <openssl/evp.h>

using bytes = std::vector<unsigned char>;

bytes from_hex(const std::string &hex);
std::string to_hex(const unsigned char *p, size_t n);
std::string to_hex(const bytes &b);
bytes pattern(size_t n, unsigned seed);

// The library's start (nubo_library_init), which loads the system's engine.
void start_library();

// Sets the system's engine aside while it lives, so that SM3 and SM4 run in
// the crypto library's stock default provider: the independent reference.
// (A provider-fetched algorithm alone is not enough: the crypto library's
// init calls still hand it to the engine that is default for its object.)
class stock_scope {
public:
    stock_scope();
    ~stock_scope();
    stock_scope(const stock_scope &) = delete;
    stock_scope &operator=(const stock_scope &) = delete;

private:
    ENGINE *engine_;
};

// One-shot encryption or decryption with padding off, on any cipher record.
bytes run_cipher(const EVP_CIPHER *cipher, const bytes &key, const bytes &iv, const bytes &in, bool enc);
// The same on the stock cipher of that name, inside a stock_scope.
bytes run_stock_cipher(const char *name, const bytes &key, const bytes &iv, const bytes &in, bool enc);

#endif
