#pragma once

#include <string>

#include "platform/files.hpp"

namespace varnel {

// What the runs that rewrite a file in place share around their paths.

// Whether the two paths lead to the same file: the same file on disk, or the same path once
// made absolute and normal (for a file that does not exist yet).
bool namesSameFile(const std::string& first, const std::string& second);

// Why a file could not be used. Every message about such a file names its cause in one wording
// (fileCauseText), so that a missing file is never taken for a locked one, nor a locked file for
// one without permission.
enum class FileCause { Missing, Folder, NotRegular, Held, NoPermission, ReadError };

// Why `path` cannot be opened for reading now, asked of the system as the runs open it; ReadError
// when it tells no other cause (then the failure lay in the read itself).
FileCause readFailureCause(const std::string& path);
// Why a file to be replaced could not be locked.
FileCause lockFailureCause(const std::string& path, LockFailure failure);

// The cause with the file's path, one sentence: "“P”不存在。". `writing`: the permission that was
// missing is the one to write.
std::string fileCauseText(FileCause cause, const std::string& path, bool writing = false);

// A file that cannot be read, its cause first.
std::string readFailedMessage(const std::string& path);
// A file to be replaced that cannot be locked, its cause first.
std::string lockFailedMessage(const std::string& path, LockFailure failure);
// The cause as a note after a message of its own (one whose text is given, such as "读取“P”失败！
// 请检查文件是否正在被其它程序使用…"), which names no cause or not for sure.
std::string fileCauseNote(FileCause cause, const std::string& path, bool writing = false);
std::string lockFailureNote(const std::string& path, LockFailure failure);
// A file that could not be written (the disk full, a failed flush or rename).
std::string writeFailedMessage(const std::string& path);

}  // namespace varnel
