#pragma once

#include <string>

namespace varnel {

// What the runs that rewrite a file in place share around their paths.

// Whether the two paths lead to the same file: the same file on disk, or the same path once
// made absolute and normal (for a file that does not exist yet).
bool namesSameFile(const std::string& first, const std::string& second);

// Ends with the cause, when the file system tells one.
std::string readFailedMessage(const std::string& path);
std::string writeFailedMessage(const std::string& path);

}  // namespace varnel
