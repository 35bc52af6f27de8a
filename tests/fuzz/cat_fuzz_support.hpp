#pragma once
// What the XLIFF and PO harnesses share: the invariant that whatever a reader accepts travels
// through a comparison file and back.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cat/cat_run.hpp"
#include "format/comparison_lines.hpp"
#include "fuzz_support.hpp"

namespace varnel::fuzz {

// Every unit whose source the code page can hold becomes an entry of a comparison text (its
// offset the unit's place); that text exported and read back gives those sources again, and its
// merge with the units (now named by their entries) takes each target the code page can hold.
inline void checkUnitsTravel(const std::vector<CatUnit>& units, CatFormat format, CatCodePage codePage) {
    std::string text;
    std::vector<CatUnit> named;
    for (std::size_t k = 0; k < units.size(); ++k) {
        for (const TextPiece& piece : units[k].source) FUZZ_CHECK(!piece.text.empty());
        std::string escaped, failed;
        if (!comparisonTextOfPieces(units[k].source, codePage, false, escaped, failed)) continue;
        FUZZ_CHECK(escaped.find("\r\n") == std::string::npos);
        // What the code page made of the source is what the entry holds.
        const TextPieces source = piecesOfComparisonText(escaped, codePage);
        std::string again;
        FUZZ_CHECK(comparisonTextOfPieces(source, codePage, false, again, failed));
        FUZZ_CHECK(again == escaped);
        if (escaped.empty() || matchDigitsColon(escaped) > 0) continue;  // no entry of its own
        const std::string offset = std::to_string(named.size());
        text += "\r\n" + offset + ":" + escaped + "\r\n" + escaped + "\r\n";
        CatUnit unit = units[k];
        unit.id = offset;
        unit.source = source;
        named.push_back(std::move(unit));
    }
    if (named.empty()) return;
    CatDocumentInfo info;
    info.codePage = codePage;
    std::vector<CatUnit> readBack;
    std::string error;
    const std::string document = catDocumentOfText(format, text, info);
    FUZZ_CHECK(format == CatFormat::Po ? readPo(document, readBack, error) : readXliff(document, readBack, error));
    FUZZ_CHECK(readBack.size() == named.size());
    for (std::size_t k = 0; k < named.size(); ++k) {
        FUZZ_CHECK(readBack[k].id == named[k].id);
        FUZZ_CHECK(readBack[k].source == named[k].source);
    }
    const CatMerge merge = mergeCatUnits(text, named, codePage);
    const std::vector<CatEntry> entries = readCatEntries(merge.refusals.empty() ? merge.text : text);
    if (!merge.refusals.empty()) {
        // Only a target without a form is refused here.
        for (const std::string& refusal : merge.refusals)
            FUZZ_CHECK(refusal.find("没有对应的字符") != std::string::npos);
        return;
    }
    FUZZ_CHECK(entries.size() == named.size());
    for (std::size_t k = 0; k < named.size(); ++k) {
        const CatUnit& unit = named[k];
        const bool kept = !unit.target || unit.fuzzy || piecesEmpty(*unit.target) || *unit.target == unit.source;
        std::string expected, failed;
        if (kept) {
            FUZZ_CHECK(entries[k].translationText == entries[k].originalText);
        } else {
            FUZZ_CHECK(comparisonTextOfPieces(*unit.target, codePage, false, expected, failed));
            FUZZ_CHECK(entries[k].translationText == expected);
        }
    }
}

// One input of a reader's harness: the first byte chooses the code page, the rest is the document.
template <typename Reader>
int fuzzExchangeReader(const std::uint8_t* data, std::size_t size, Reader read, CatFormat format) {
    if (size == 0) return 0;
    const CatCodePage codePage = data[0] & 1 ? CatCodePage::Big5 : CatCodePage::Gbk;
    const std::string document(reinterpret_cast<const char*>(data + 1), size - 1);
    std::vector<CatUnit> units;
    std::string error;
    if (!read(document, units, error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    checkUnitsTravel(units, format, codePage);
    return 0;
}

}  // namespace varnel::fuzz
