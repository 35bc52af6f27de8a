#include "extraction/located_texts.hpp"

#include <string>

#include "extraction/qualification.hpp"

namespace varnel {

void emitLocatedTexts(std::span<const LocatedText> texts, const ExtractionOptions& options, ComparisonWriter& writer) {
    for (const LocatedText& text : texts) {
        const std::string qualified =
            text.utf16 ? qualifyUnicodeString(text.bytes, options) : qualifyAnsiString(text.bytes, options);
        emitComparisonEntry(writer, text.offset, qualified, options);
    }
}

}  // namespace varnel
