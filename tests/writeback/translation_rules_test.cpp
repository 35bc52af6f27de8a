#include "writeback/translation_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace varnel {
namespace {

bool has(const std::vector<TranslationFinding>& findings, FindingKind kind) {
    return std::any_of(findings.begin(), findings.end(),
                       [kind](const TranslationFinding& f) { return f.kind == kind; });
}

struct RuleCase {
    const char* text;
    const char* translation;
    bool differs;
};

void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.text << " -> " << c.translation; }

class ConversionRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ConversionRule, FlagsConversionsThatReadOtherArguments) {
    const auto findings = checkTranslation(GetParam().text, GetParam().translation, WriteMode::Ascii);
    EXPECT_EQ(has(findings, FindingKind::Conversions), GetParam().differs);
    EXPECT_EQ(hasTranslationError(findings), GetParam().differs);
}

INSTANTIATE_TEST_SUITE_P(Pairs, ConversionRule,
                         ::testing::Values(RuleCase{"Processed %d records in %s\\n",
                                                    "\xD2\xD1\xB4\xA6\xC0\xED %s \xD6\xD0\xB5\xC4 %d \\n", true},
                                           RuleCase{"Processed %d records in %s", "\xD2\xD1 %d \xCC\xF5 %s", false},
                                           RuleCase{"100%% done", "\xCD\xEA\xB3\xC9 100%%", false},  // %% reads nothing
                                           RuleCase{"100%% done", "\xCD\xEA\xB3\xC9 100%d", true},
                                           RuleCase{"%-10s|", "%-20s|", false},  // width and flags are no kind
                                           RuleCase{"%5.2f", "%.3f", false}, RuleCase{"%5.2f", "%5.2d", true},
                                           RuleCase{"%*d", "%d", true},  // "*" reads an int of its own
                                           RuleCase{"%*d", "%*d", false}, RuleCase{"%.*s", "%*s", false},
                                           RuleCase{"%ls", "%s", true},  // wide against narrow
                                           RuleCase{"%ls", "%S", false}, RuleCase{"%hs", "%s", false},
                                           RuleCase{"%I64d", "%d", true}, RuleCase{"%I64d", "%lld", false},
                                           RuleCase{"%llu", "%ld", true},
                                           RuleCase{"%ld", "%d", false},  // long is 32 bits on Windows
                                           RuleCase{"%zu", "%Iu", false}, RuleCase{"%p", "%x", true},
                                           RuleCase{"%c", "%s", true}, RuleCase{"%s %d", "%s", true},  // count
                                           RuleCase{"%s=%d", "%d=%s", true},   // equal in count, swapped in kind
                                           RuleCase{"%x %u", "%u %x", false},  // swapped, same kind
                                           RuleCase{"%g", "%e", false},
                                           RuleCase{"no specifiers", "\xC3\xBB\xD3\xD0", false},
                                           RuleCase{"50%", "50%", false}));

TEST(FormatItemRule, ComparesTheSetOfItems) {
    const struct {
        const char* text;
        const char* translation;
        bool differs;
    } cases[] = {
        {"{0} of {1}", "{1} \xB5\xC4 {0}", false},  // reordered is fine
        {"{0} of {1}", "{0}", true},
        {"{1:N2}", "{1}", true},
        {"{0,-10}", "{0,-10}", false},
        {"{{0}}", "{{1}}", false},  // literal braces
        {"{0}", "{{0}}", true},
    };
    for (const auto& c : cases) {
        const auto findings = checkTranslation(c.text, c.translation, WriteMode::Ascii);
        EXPECT_EQ(has(findings, FindingKind::FormatItems), c.differs) << c.text << " -> " << c.translation;
    }
}

TEST(WarningRules, FlagWhatShowsWrongWithoutCrashing) {
    const struct {
        const char* text;
        const char* translation;
        WriteMode mode;
        FindingKind kind;
        bool expected;
    } cases[] = {
        {"&File", "\xCE\xC4\xBC\xFE(&F)", WriteMode::Ascii, FindingKind::Accelerators, false},
        {"&File", "\xCE\xC4\xBC\xFE", WriteMode::Ascii, FindingKind::Accelerators, true},
        {"Tom && Jerry", "\xCC\xC0\xC4\xB7", WriteMode::Ascii, FindingKind::Accelerators, false},
        {"C:\\\\temp\\\\new", "C:\\temp\\new", WriteMode::Ascii, FindingKind::NewEscapes, true},
        {"C:\\\\temp\\\\new", "C:\\\\temp\\\\new", WriteMode::Ascii, FindingKind::NewEscapes, false},
        {"Line\\n", "\xD0\xD0\\n", WriteMode::Ascii, FindingKind::NewEscapes, false},
        {" Name: ", " \xC3\xFB\xB3\xC6: ", WriteMode::Ascii, FindingKind::EdgeSpaces, false},
        {" Name: ", "\xC3\xFB\xB3\xC6:", WriteMode::Ascii, FindingKind::EdgeSpaces, true},
        {"Done\\r\\n", "\xCD\xEA\xB3\xC9", WriteMode::Ascii, FindingKind::EdgeSpaces, true},
        {"Euro", "\x80", WriteMode::Unicode, FindingKind::NoCodePageForm, false},
        {"Bad", "\x81\x30", WriteMode::Unicode, FindingKind::NoCodePageForm, true},  // no character
        {"Bad", "\x81\x30", WriteMode::Ascii, FindingKind::NoCodePageForm, false},   // bytes go as they are
        {"Chinese", "\xE4\xB8\xAD\xE6\x96\x87", WriteMode::Ascii, FindingKind::ReadsAsUtf8, false},  // also GBK
        {"Chinese", "\xE4\xB8\xAD", WriteMode::Ascii, FindingKind::ReadsAsUtf8, true},
        {"Chinese", "\xD6\xD0\xCE\xC4", WriteMode::Ascii, FindingKind::ReadsAsUtf8, false},
    };
    for (const auto& c : cases) {
        const auto findings = checkTranslation(c.text, c.translation, c.mode);
        EXPECT_EQ(has(findings, c.kind), c.expected) << c.text << " -> " << c.translation;
        EXPECT_FALSE(hasTranslationError(findings)) << c.text;
    }
}

TEST(ConversionRule, ADoubleByteCharacterIsNoBraceOrPercent) {
    // 0x7B ("{") as the trail byte of a double-byte character opens no format item.
    EXPECT_TRUE(checkTranslation("x",
                                 "\x81\x7B"
                                 "0}",
                                 WriteMode::Ascii)
                    .empty());
}

}  // namespace
}  // namespace varnel
