// Helpers of the extension tests: hex, the library start, stock references.
#ifndef NUBO_TESTS_EXT1_SUPPORT_H
#define NUBO_TESTS_EXT1_SUPPORT_H

#include <string>
#include <vector>

#include <openssl/evp.h>

#include "support/stock_scope.h"
#include "support/test_support.h"

bytes pattern(size_t n, unsigned seed);

// The library's start (nubo_library_init), which loads the system's engine.
void start_library();

// One-shot encryption or decryption with padding off, on any cipher record.
bytes run_cipher(const EVP_CIPHER *cipher, const bytes &key, const bytes &iv, const bytes &in, bool enc);
// The same on the stock cipher of that name, inside a stock_scope.
bytes run_stock_cipher(const char *name, const bytes &key, const bytes &iv, const bytes &in, bool enc);

#endif
