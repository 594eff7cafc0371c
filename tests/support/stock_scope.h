// The stock implementation as an independent reference inside a process
// whose SM3 and SM4 run on the system's engine.
#ifndef NUBO_TEST_STOCK_SCOPE_H
#define NUBO_TEST_STOCK_SCOPE_H

#include <openssl/engine.h>

// Sets the system's engine aside while it lives, so that SM3 and SM4 run in
// the crypto library's stock default provider. (A provider-fetched algorithm
// alone is not enough: the crypto library's init calls still hand it to the
// engine that is default for its object.)
class stock_scope {
public:
    stock_scope();
    ~stock_scope();
    stock_scope(const stock_scope &) = delete;
    stock_scope &operator=(const stock_scope &) = delete;

private:
    ENGINE *engine_;
};

#endif
