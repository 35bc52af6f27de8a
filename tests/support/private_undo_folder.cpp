// Linked into the test programs whose runs claim undo-copy names (tests/CMakeLists.txt): the
// copies go to a folder of this test run, never to the user's own.
#include "support/private_undo_folder.hpp"

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new varnel::testing::PrivateUndoFolderEnvironment);

}  // namespace
