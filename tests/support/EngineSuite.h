// A database the engine makes once for a whole test suite, in a folder that lasts as long as the
// suite. The suite names the file (`kFile`) and gives the script that makes it (`Script(path)`);
// without the engine's tools its tests are skipped.
#pragma once

#include "support/DbBuilder.h"
#include "support/Engine.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace morvane::test {

template <typename Suite> class TEngineSuite : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!EngineAvailable()) return;
        Dir = new TTempDir();
        Path = Dir->File(Suite::kFile);
        Isql = RunIsql(Suite::Script(Path));
    }
    static void TearDownTestSuite() {
        delete Dir;
        Dir = nullptr;
    }
    void SetUp() override {
        if (!EngineAvailable()) GTEST_SKIP() << "the database engine's tools are not installed";
        ASSERT_TRUE(std::filesystem::exists(Path)) << Isql;
    }

    static inline TTempDir* Dir = nullptr;
    static inline std::string Path, Isql; // the database, and what the engine said making it
};

} // namespace morvane::test
