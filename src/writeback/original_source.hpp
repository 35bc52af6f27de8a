#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pe/program_image.hpp"
#include "writeback/fitting.hpp"

namespace varnel {

// Said after the mismatch message when the place already holds the entry's translation: the
// program was written back before, and checking its originals again cannot pass.
inline constexpr std::string_view translationHeldNote =
    "\r\n\r\n程序文件中已是译文：请先“还原”，或从原文件回写"
    "（窗口中“还原”按钮或“选项”菜单的“从原文件回写”；命令行 varnel-assistant restore PROGRAM，"
    "或 write-back --from-original）。";

// Whether the image holds at `place` the bytes that a write-back with `fit` (or whole sentences)
// puts there for this translation over this original: its padding, or the zero bytes it borrowed
// and the terminator after them. The length marker in front is not looked at.
bool translationHeldAt(const ProgramImage& image, std::uint64_t place, std::string_view originalForm,
                       std::string_view translationForm, const FitOptions& fit, bool wholeSentence);

// Whether the image is byte for byte `bytes`.
bool imageEquals(const ProgramImage& image, std::string_view bytes);

// Said when the original is to come from the backup and there is none.
std::string originalMissingMessage(const std::string& backupPath);
// Said after the completion message of a run that took its original bytes from the backup.
std::string originalUsedNote(const std::string& backupPath);
// Said after the mismatch message when the entry was checked in the backup: it is no original.
std::string originalMismatchNote(const std::string& backupPath);

}  // namespace varnel
