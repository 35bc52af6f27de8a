#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "support/environment.hpp"
#include "support/temp_dir.hpp"

namespace varnel::testing {

// For a whole test program: the undo copies its write-backs make go to a folder of this run,
// never to the user's own. Registered once per program with AddGlobalTestEnvironment.
class PrivateUndoFolderEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        folder_.emplace();
        base_.emplace(privateFolderBaseVariable, folder_->path().string());
    }
    // The variable goes back before its folder goes.
    void TearDown() override {
        base_.reset();
        folder_.reset();
    }

private:
    std::optional<TempDir> folder_;
    std::optional<ScopedEnvironment> base_;
};

}  // namespace varnel::testing
