#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "extraction/extraction_options.hpp"
#include "writeback/writeback_run.hpp"

namespace varnel::ui {

// The file lists of the browse dialogs, as "description|pattern|description|pattern".
inline constexpr std::string_view textFileFilter = "文本文件 (*.txt)|*.txt|所有文件 (*.*)|*.*";
inline constexpr std::string_view iniFileFilter = "ini 文件 (*.ini)|*.ini|所有文件 (*.*)|*.*";
inline constexpr std::string_view xliffFileFilter = "XLIFF 文件 (*.xlf;*.xliff)|*.xlf;*.xliff|所有文件 (*.*)|*.*";
inline constexpr std::string_view poFileFilter = "PO 文件 (*.po)|*.po|所有文件 (*.*)|*.*";
inline constexpr std::string_view programFileFilter =
    "可执行文件 (*.exe;*.dll;*.ocx)|*.exe;*.dll;*.ocx|所有文件 (*.*)|*.*";

// One browse button's dialog.
struct FileDialogSpec {
    std::string_view title;
    std::string_view filter;            // "description|pattern|..." list
    std::string_view defaultExtension;  // added to a typed name without one; empty for none
    bool namesNewFile = false;          // a save dialog: the file may not exist yet
};

// Extensions the drop targets take, compared with the end of the path in any letter case.
inline constexpr std::string_view comparisonExtensions[] = {".txt"};
inline constexpr std::string_view iniExtensions[] = {".ini"};
inline constexpr std::string_view xliffExtensions[] = {".xlf", ".xliff"};
inline constexpr std::string_view poExtensions[] = {".po"};
inline constexpr std::string_view programExtensions[] = {".exe", ".dll", ".ocx"};

// The first path of a drop's text (paths one per line, CR LF between them).
std::string_view firstDroppedPath(std::string_view droppedText);
// The path in pasted text: one line holding a full path, perhaps in quotes as some tools copy
// it or as a file URL; none for anything else. Blanks around it do not count.
std::optional<std::string> pastedPath(std::string_view text);
// Whether `path` ends with one of `extensions`, in any letter case.
bool hasAcceptedExtension(std::string_view path, std::span<const std::string_view> extensions);

// The comparison file named after a program file: by search method on the extraction tab, by
// write-back method on the write-back tab.
std::string derivedComparisonPath(std::string_view programPath, SearchMode mode);
std::string derivedWriteBackComparisonPath(std::string_view programPath, WriteMethod method);

}  // namespace varnel::ui

namespace varnel::ui {

// The browse buttons' dialogs; both program rows share one.
inline constexpr FileDialogSpec toIniComparisonDialog{"请选择要转换的Varnel对照文件:", textFileFilter, "txt", false};
inline constexpr FileDialogSpec toIniIniDialog{"请选择转换后的 ini 文件:", iniFileFilter, "ini", true};
inline constexpr FileDialogSpec mergeComparisonDialog{"请选择Varnel对照文件:", textFileFilter, "txt", false};
inline constexpr FileDialogSpec mergeIniDialog{"请选择已本地化的 ini 文件:", iniFileFilter, "ini", false};
// The same rows with an exchange format chosen in their format list.
inline constexpr FileDialogSpec toXliffDialog{"请选择转换后的 XLIFF 文件:", xliffFileFilter, "xlf", true};
inline constexpr FileDialogSpec toPoDialog{"请选择转换后的 PO 文件:", poFileFilter, "po", true};
inline constexpr FileDialogSpec fromXliffDialog{"请选择已翻译的 XLIFF 文件:", xliffFileFilter, "xlf", false};
inline constexpr FileDialogSpec fromPoDialog{"请选择已翻译的 PO 文件:", poFileFilter, "po", false};
inline constexpr FileDialogSpec programDialog{"请选择程序文件:", programFileFilter, "", false};
inline constexpr FileDialogSpec extractComparisonDialog{"请选择要保存的Varnel文件:", textFileFilter, "txt", true};
inline constexpr FileDialogSpec writeBackComparisonDialog{"请选择已本地化的Varnel对照文件:", textFileFilter, "txt",
                                                          false};
inline constexpr FileDialogSpec carryOldDialog{"请选择旧版程序已翻译的Varnel对照文件:", textFileFilter, "txt", false};
inline constexpr FileDialogSpec carryNewDialog{"请选择新版程序的Varnel对照文件:", textFileFilter, "txt", false};

}  // namespace varnel::ui
