// The scanners on the programs built by tests/fixtures/make_fixtures.sh: the PE32 ones from
// strings_demo.c, the PE32+ one from strings_demo64.c.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "extraction/scan_test_support.hpp"

namespace varnel {
namespace {

using ::testing::Contains;
using testing::Entry;
using ::testing::Not;
using testing::runScan;

std::string fixture(const char* name) { return testing::readBytes(std::string(VARNEL_FIXTURES_DIR) + "/" + name); }

// The entry of `raw` (the bytes as they stand in the program) at the place where they stand.
Entry entryAt(const std::string& program, std::string_view raw, std::string written) {
    // find returns the first match. Where a text might also begin a longer string, the caller adds
    // the terminating zero to raw to pin down the right one.
    const std::size_t offset = program.find(raw);
    // An ASSERT cannot be used in a function that returns a value, so the run goes on with offset
    // npos, and the comparison with the scan result then fails too.
    EXPECT_NE(offset, std::string::npos) << "not in the fixture: " << raw;
    return {offset, std::move(written)};
}

// The parameter is the file name of a fixture, so each TEST_P below runs once per program.
class FixturePrograms : public ::testing::TestWithParam<const char*> {};

TEST_P(FixturePrograms, VaModeFindsThePointedStringsWhereTheyStand) {
    const std::string program = fixture(GetParam());
    ASSERT_FALSE(program.empty());
    auto options = testing::mixedOptions(SearchMode::AsciiVa, EncodingClass::Gbk, 2);
    const auto result = runScan(program, options);
    EXPECT_TRUE(result.outcome.completed);
    // GBK: 中文菜单; 昞 has the trail byte 0x5C, kept single, while the real backslash doubles.
    const std::string trail5C = "\x95\x5C\xD7\xD6\\\xC2\xB7\xBE\xB6";
    // The order matters: expected[4], "OverlapWholeString", is used again below to work out where
    // its tail stands.
    const Entry expected[] = {
        entryAt(program, std::string("Hello from the fixture") + '\0', "Hello from the fixture"),
        entryAt(program, std::string("Open file") + '\0', "Open file"),
        entryAt(program, "Save as...", "Save as..."),
        entryAt(program, "Exit program", "Exit program"),
        entryAt(program, "OverlapWholeString", "OverlapWholeString"),
        entryAt(program, "\xD6\xD0\xCE\xC4\xB2\xCB\xB5\xA5", "\xD6\xD0\xCE\xC4\xB2\xCB\xB5\xA5"),
        entryAt(program, trail5C, "\x95\x5C\xD7\xD6\\\\\xC2\xB7\xBE\xB6"),
    };
    // Contains and not an exact list, because a real program also holds strings from its runtime
    // and libraries.
    for (const Entry& entry : expected) EXPECT_THAT(result.entries, Contains(entry));

    // "WholeString" is reached by a second pointer into "OverlapWholeString".
    const Entry tail{expected[4].offset + 7, "WholeString"};
    EXPECT_THAT(result.entries, Not(Contains(tail)));
    // The second scan differs only in this option. That the tail now appears shows its pointer was
    // found the first time as well, and that the overlap filter alone held it back.
    options.filterOverlaps = false;
    EXPECT_THAT(runScan(program, options).entries, Contains(tail));
}

TEST_P(FixturePrograms, UnicodeModesFindTheWideStrings) {
    const std::string program = fixture(GetParam());
    const std::string greeting = testing::utf16le("Wide greeting");
    const std::string wideCjk = "\xBD\x5B\x57\x5B\x26\x7B\x32\x4E";  // 宽字符串 in UTF-16LE
    const Entry greetingEntry = entryAt(program, greeting, "Wide greeting");
    // The offset is that of the UTF-16 bytes in the program, but the text is expected in GBK,
    // since the scan converts what it writes.
    const Entry cjkEntry = entryAt(program, wideCjk, "\xBF\xED\xD7\xD6\xB7\xFB\xB4\xAE");

    const auto va = runScan(program, testing::mixedOptions(SearchMode::UnicodeVa, EncodingClass::Gbk, 2)).entries;
    EXPECT_THAT(va, Contains(greetingEntry));
    EXPECT_THAT(va, Contains(cjkEntry));
    const auto all = runScan(program, testing::englishOptions(SearchMode::UnicodeAll, 2)).entries;
    EXPECT_THAT(all, Contains(greetingEntry));
    // The Chinese string is looked for with the mixed GBK options; the English scan above is only
    // asked for the ASCII-range greeting.
    const auto allMixed =
        runScan(program, testing::mixedOptions(SearchMode::UnicodeAll, EncodingClass::Gbk, 2)).entries;
    EXPECT_THAT(allMixed, Contains(cjkEntry));
}

// Both programs must meet the same expectations, so finding strings by address may not depend on
// one particular image base.
INSTANTIATE_TEST_SUITE_P(BasedAt4MiBAnd256MiB, FixturePrograms,
                         ::testing::Values("strings_demo.exe", "strings_demo_high.exe"));

// x64 code reaches its literals through RIP-relative leas; the menu table holds 64-bit addresses.
TEST(Fixture64BitProgram, VaModesFindWhatCodeAndTablesReferToAndNothingElse) {
    // An unreadable or empty fixture is stopped by the ASSERT below, before the searches produce a
    // row of misleading failures.
    const std::string program = fixture("strings_demo64.exe");
    ASSERT_FALSE(program.empty());
    const auto ascii = runScan(program, testing::mixedOptions(SearchMode::AsciiVa, EncodingClass::Gbk, 2));
    EXPECT_TRUE(ascii.outcome.completed);
    const std::string trail5C = "\x95\x5C\xD7\xD6\\\xC2\xB7\xBE\xB6";
    for (const Entry& entry : {
             entryAt(program, "Hello from the 64-bit fixture", "Hello from the 64-bit fixture"),
             entryAt(program, std::string("Open file") + '\0', "Open file"),
             entryAt(program, "Save as...", "Save as..."),
             entryAt(program, "Exit program", "Exit program"),
             entryAt(program, "\xD6\xD0\xCE\xC4\xB2\xCB\xB5\xA5", "\xD6\xD0\xCE\xC4\xB2\xCB\xB5\xA5"),
             entryAt(program, trail5C, "\x95\x5C\xD7\xD6\\\\\xC2\xB7\xBE\xB6"),
         })
        EXPECT_THAT(ascii.entries, Contains(entry));
    // The string must be in the file for the next check to mean anything; if it were missing, its
    // absence from the entries would prove nothing.
    const std::size_t orphan = program.find("Nobody refers to this string");
    ASSERT_NE(orphan, std::string::npos);
    // Compares offsets only, so an entry at that place fails the test whatever text it carries.
    for (const Entry& entry : ascii.entries) EXPECT_NE(entry.offset, orphan);

    const auto wide = runScan(program, testing::mixedOptions(SearchMode::UnicodeVa, EncodingClass::Gbk, 2)).entries;
    EXPECT_THAT(wide, Contains(entryAt(program, testing::utf16le("Wide greeting"), "Wide greeting")));
    EXPECT_THAT(wide,
                Contains(entryAt(program, "\xBD\x5B\x57\x5B\x26\x7B\x32\x4E", "\xBF\xED\xD7\xD6\xB7\xFB\xB4\xAE")));
}

}  // namespace
}  // namespace varnel
