#pragma once

#include <string>
#include <string_view>

#include "platform/file_cause.hpp"
#include "platform/files.hpp"
#include "run/run_host.hpp"

namespace varnel {

// The messages that the runs stop with around their files, each text written once here, with the
// functions that fill in a path or a cause.

// What a stop adds to say which file stayed as it was.
inline constexpr std::string_view programUntouched = "程序文件未被修改。";
inline constexpr std::string_view comparisonUntouched = "Varnel对照文件未作改动。";
inline constexpr std::string_view iniUntouched = "ini 文件未作改动。";

// A comparison file without a single entry to work on.
inline constexpr std::string_view invalidComparisonMessage = "请验证Varnel对照文件格式的正确性！";
// The two conversions refuse to write a file over the one they read.
inline constexpr std::string_view iniIsComparisonMessage = "ini 文件不能与Varnel对照文件相同，请重新选择！";

// The cause with the file's path, one sentence: "“P”不存在。". `writing`: the permission that was
// missing is the one to write. Every message about a file that could not be used names its cause
// in these words.
std::string fileCauseText(FileCause cause, const std::string& path, bool writing = false);
// The cause as a note after a message of its own (one whose text is given, such as "读取“P”失败！
// 请检查文件是否正在被其它程序使用…"), which names no cause or not for sure.
std::string fileCauseNote(FileCause cause, const std::string& path, bool writing = false);

// A file that cannot be read, its cause first.
std::string readFailedMessage(const std::string& path);
// A file to be replaced that cannot be locked, its cause first.
std::string lockFailedMessage(const std::string& path, LockFailure failure);
std::string lockFailureNote(const std::string& path, LockFailure failure);
// A file that could not be written (the disk full, a failed flush or rename).
std::string writeFailedMessage(const std::string& path);
// A backup copy that could not be written or put in place; `untouched` names the file kept.
std::string backupFailedMessage(const std::string& backupPath, std::string_view untouched);

// Why a run stops when the file it replaces cannot be locked: another run or program holds it
// (FileBusy), it may not be written (WriteFailed), or `otherwise`.
StopReason lockStopReason(LockFailure failure, StopReason otherwise);
// That stop with its message: the cause, then `untouched`.
RunStop lockStop(const std::string& path, LockFailure failure, StopReason otherwise, std::string_view untouched);

}  // namespace varnel
