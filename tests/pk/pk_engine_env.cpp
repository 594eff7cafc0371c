// Puts the system's public-key methods in place for the whole test process.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <gtest/gtest.h>

#include <openssl/engine.h>

#include "crypto/pkey_meths.h"

namespace {

class PkeyEngineEnv : public ::testing::Environment {
public:
    void SetUp() override
    {
        ENGINE *e = ENGINE_new();
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(ENGINE_set_id(e, "nubo_pk_test"), 1);
        ASSERT_EQ(ENGINE_set_name(e, "public-key methods under test"), 1);
        ASSERT_EQ(ENGINE_set_pkey_meths(e, sm_pkey_meths), 1);
        ASSERT_EQ(ENGINE_add(e), 1);
        ASSERT_EQ(ENGINE_set_default(e, ENGINE_METHOD_PKEY_METHS), 1);
        ENGINE_free(e);
    }
};

const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new PkeyEngineEnv);

} // namespace
