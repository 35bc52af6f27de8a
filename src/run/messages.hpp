#pragma once

#include <string>
#include <string_view>

#include "platform/file_cause.hpp"
#include "platform/files.hpp"
#include "run/run_host.hpp"

namespace varnel {

// The messages that stop a run, each text written once here, with the functions that fill in a
// path or a cause. (What a run that ran out of memory says stays beside runWithinMemory.)

// What a stop adds to say which file stayed as it was.
inline constexpr std::string_view programUntouched = "程序文件未被修改。";
inline constexpr std::string_view comparisonUntouched = "Varnel对照文件未作改动。";
inline constexpr std::string_view iniUntouched = "ini 文件未作改动。";

// A comparison file without a single entry to work on.
inline constexpr std::string_view invalidComparisonMessage = "请验证Varnel对照文件格式的正确性！";

// Choices that stop a run before it starts.
inline constexpr std::string_view extractionChoicesMissing = "请先选择程序文件和要保存的Varnel文件！";
inline constexpr std::string_view encodingClassMissing = "请先选择编码类型！";
inline constexpr std::string_view comparisonIsProgramMessage = "Varnel对照文件不能与程序文件相同，请重新选择！";
inline constexpr std::string_view writeBackChoicesMissing = "请先选择程序文件和已本地化的Varnel对照文件！";
inline constexpr std::string_view toIniComparisonMissing = "请先选择要转为 ini 格式的Varnel对照文件！";
inline constexpr std::string_view toIniIniMissing = "请先选择转换后的 ini 文件！";
inline constexpr std::string_view fromIniChoicesMissing = "请先选择Varnel对照文件和已本地化的 ini 文件！";
// The two conversions refuse to write a file over the one they read.
inline constexpr std::string_view iniIsComparisonMessage = "ini 文件不能与Varnel对照文件相同，请重新选择！";
inline constexpr std::string_view carryChoicesMissing = "请先选择旧版和新版的Varnel对照文件！";
inline constexpr std::string_view carrySameFileMessage = "旧版和新版的Varnel对照文件不能是同一个文件，请重新选择！";
inline constexpr std::string_view carryReportOnComparisonMessage = "移植报告不能写在Varnel对照文件上，请另选报告文件！";

// An input file that is not there: `text`, then the cause when it is other than missing (a folder
// is not "missing": the note says what it is).
std::string missingInputMessage(std::string_view text, const std::string& path);
inline constexpr std::string_view comparisonMissingText = "Varnel对照文件不存在！请重新选择。";
inline constexpr std::string_view iniMissingText = "ini 文件不存在，请重新选择！";

// Extraction.
inline constexpr std::string_view notPeForVaMessage = "此文件非 PE 格式，无法使用“VA方式”查找字串！";
inline constexpr std::string_view notPeForResourcesMessage = "此文件非 PE 格式，无法查找资源字串！";
inline constexpr std::string_view notPeForDotNetMessage = "此文件非 PE 格式，无法查找 .NET 字串！";
inline constexpr std::string_view noResourcesNote = "\r\n\r\n程序文件中没有资源，Varnel对照文件中没有条目。";
inline constexpr std::string_view notAnAssemblyNote = "\r\n\r\n此程序不是 .NET 程序集，Varnel对照文件中没有条目。";
// The program file that cannot be opened, with its cause as a note.
std::string programOpenFailedMessage(const std::string& programPath);
// The comparison file that cannot be locked for the extraction, with its cause as a note.
std::string comparisonLockedMessage(const std::string& comparisonPath, LockFailure failure);

// Write-back.
inline constexpr std::string_view asciiMismatchMessage =
    "上面对照行文本与程序文件实际位置处字串不符，如强行回写翻译行文本可能会导致程序出错，故回写操作已被中止。"
    "请验证要回写的Varnel文件的正确性。";
inline constexpr std::string_view unicodeMismatchMessage =
    "上面对照行文本转为 UniCode 与程序文件实际位置处 UniCode 字串不符，如强行回写翻译行文本可能会导致程序出错，"
    "故回写操作已被中止。请验证要回写的Varnel文件的正确性。";
inline constexpr std::string_view missingTranslationMessage =
    "上面对照文本行的后面缺少翻译文本行，如强行回写则会导致程序出错，故回写操作已被中止。请检验上述提示处。";
// Added to an entry's stop when its lines look like UTF-8.
inline constexpr std::string_view utf8ComparisonNote =
    "\r\n\r\n此Varnel文件似乎是 UTF-8 编码；请以 ANSI（GBK）编码保存后再回写。";
// Said after a stop that found the old copies already replaced and could not put them all back.
inline constexpr std::string_view copiesNotRestored = "原有的备份文件或还原副本未能恢复！";
// Why over-long translations stayed in the report rather than moving into a new section.
inline constexpr std::string_view relocationNotWithLengthChanges =
    "\r\n\r\n超长字串移入新节不用于全句替换和字串长度标识，超长字串已列入上述文件。";
inline constexpr std::string_view relocationNotPe =
    "\r\n\r\n程序文件不是 PE32/PE32+ 程序，超长字串无法移入新节，已列入上述文件。";
inline constexpr std::string_view relocationNoReferences = "\r\n\r\n程序中未找到对这些超长字串的引用，无法移入新节。";
std::string programReadFailedMessage(const std::string& programPath);
std::string programWriteFailedMessage(const std::string& programPath);
// A write-back input too large for the memory there is to read it into.
std::string outOfMemoryReadingMessage(const std::string& path);
// The program file held by a running program, or opened by another, which Windows does not replace.
std::string programInUseMessage(const std::string& programPath);
std::string programBackupFailedMessage(const std::string& backupPath);
std::string undoCopyFailedMessage(const std::string& undoCopyPath);
std::string undoFolderMissingMessage(std::string_view undoCopyName);

// Restore and test run.
inline constexpr std::string_view restoreFailedMessage = "还原失败！请检验文件是否正在被使用。";
inline constexpr std::string_view restoreSucceededMessage = "还原成功！";
std::string backupMissingMessage(const std::string& backupPath);
inline constexpr std::string_view cannotRunMessage = "此文件不能被运行！";
inline constexpr std::string_view needsWineNote = "\r\n\r\n在 Linux 上运行 Windows 程序需要安装 Wine。";

// Carry.
inline constexpr std::string_view carryOutOfMemoryMessage = "内存不足，操作已停止。Varnel对照文件未作改动。";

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
