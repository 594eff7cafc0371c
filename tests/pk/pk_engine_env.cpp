// Puts the system's engine, with its public-key methods, in place for the
// whole test process.
#include <gtest/gtest.h>

#include "crypto/engine/sm_engine.h"

namespace {

class PkeyEngineEnv : public ::testing::Environment {
public:
    void SetUp() override { ASSERT_EQ(sm_engine_load(), 1); }
};

const auto *const kEnv = ::testing::AddGlobalTestEnvironment(new PkeyEngineEnv);

} // namespace
