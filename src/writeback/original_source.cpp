#include "writeback/original_source.hpp"

#include <algorithm>

#include "run/messages.hpp"

namespace varnel {

bool translationHeldAt(const ProgramImage& image, std::uint64_t place, std::string_view originalForm,
                       std::string_view translationForm, const FitOptions& fit, bool wholeSentence) {
    if (wholeSentence) return image.matchesAt(place, translationForm);
    // The fitting itself, on the original alone followed by the zero bytes a longer translation
    // needs, so that padding and borrowing are exactly those of a real write-back.
    std::string scratch(originalForm);
    if (translationForm.size() > originalForm.size()) {
        if (!fit.borrowZeroBytes) return false;
        const std::size_t needed = translationForm.size() - originalForm.size() + (fit.mode == WriteMode::Ascii);
        scratch.append(needed, '\0');
    }
    ProgramImage placed(scratch);
    FitOptions plain = fit;
    plain.adjustLengthMarker = false;
    if (fitTranslation(placed, 0, originalForm, translationForm, plain) != FitOutcome::Written) return false;
    return image.matchesAt(place, placed.bytesAt(0, scratch.size()));
}

bool imageEquals(const ProgramImage& image, std::string_view bytes) {
    if (image.size() != bytes.size()) return false;
    std::size_t at = 0;
    return image.forEachPiece([&](std::string_view piece) {
        const bool same = bytes.substr(at, piece.size()) == piece;
        at += piece.size();
        return same;
    });
}

std::string originalMissingMessage(const std::string& backupPath) {
    return "没有备份文件“" + backupPath + "”，无法从原文件回写。" + std::string(programUntouched);
}

std::string originalUsedNote(const std::string& backupPath) {
    return "\r\n\r\n原文取自备份文件“" + backupPath + "”，该备份保持不变。";
}

std::string originalMismatchNote(const std::string& backupPath) {
    return "\r\n\r\n以上是在备份文件“" + backupPath + "”中核对的：它不是与Varnel文件相符的原程序，无法从原文件回写。" +
           std::string(programUntouched);
}

}  // namespace varnel
