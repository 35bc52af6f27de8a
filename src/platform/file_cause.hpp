#pragma once

#include <string>

#include "platform/files.hpp"

namespace varnel {

// What the system tells about a path that a run cannot use; the words for it are the run's.

// Whether the two paths lead to the same file: the same file on disk, or the same path once
// made absolute and normal (for a file that does not exist yet).
bool namesSameFile(const std::string& first, const std::string& second);

// Why a file could not be used, told apart so that a missing file is never taken for a locked
// one, nor a locked file for one without permission.
enum class FileCause { Missing, Folder, NotRegular, Held, NoPermission, ReadError };

// Why `path` cannot be opened for reading now, asked of the system as the runs open it; ReadError
// when it tells no other cause (then the failure lay in the read itself).
FileCause readFailureCause(const std::string& path);

}  // namespace varnel
