// Write-backs claim undo-copy names; they go to a folder of this test run, never to the
// user's own.
#include <gtest/gtest.h>

#include <optional>

#include "support/environment.hpp"
#include "support/temp_dir.hpp"

namespace {

class PrivateTempEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        folder_.emplace();
        base_.emplace(varnel::testing::privateFolderBaseVariable, folder_->path().string());
    }
    // The variable goes back before its folder goes.
    void TearDown() override {
        base_.reset();
        folder_.reset();
    }

private:
    std::optional<varnel::testing::TempDir> folder_;
    std::optional<varnel::testing::ScopedEnvironment> base_;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new PrivateTempEnvironment);

}  // namespace
