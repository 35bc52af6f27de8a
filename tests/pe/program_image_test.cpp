#include "pe/program_image.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace varnel {
namespace {

using namespace std::string_literals;

std::string wholeImage(const ProgramImage& image) {
    std::string whole;
    image.forEachPiece([&whole](std::string_view piece) {
        whole.append(piece);
        return true;
    });
    return whole;
}

// Every query of the image agrees with a plain string that takes the same changes, whether the
// changes come in file order (patches over the original) or not (one buffer).
TEST(ProgramImage, BehavesLikeAPlainBufferUnderAnyChanges) {
    std::mt19937 random(20240611);
    for (int round = 0; round < 200; ++round) {
        std::string original(1 + random() % 120, '\0');
        for (char& c : original) c = static_cast<char>(random() % 4 == 0 ? 0 : 'a' + random() % 26);
        ProgramImage image(original);
        std::string model = original;
        // In file order; anywhere; anywhere but the same length, as a header field rewritten last.
        const int order = round % 3;
        std::uint64_t next = 0;
        for (int change = 0; change < 8; ++change) {
            const std::uint64_t size = model.size();
            std::uint64_t position = order == 0 ? next + random() % 8 : random() % (size + 1);
            if (position > size) break;
            const std::uint64_t length = random() % (std::min<std::uint64_t>(size - position, 6) + 1);
            const std::string bytes(order == 2 ? length : random() % 7, static_cast<char>('A' + change));
            image.replace(position, length, bytes);
            model.replace(position, length, bytes);
            next = position + bytes.size();

            ASSERT_EQ(image.size(), model.size());
            ASSERT_EQ(wholeImage(image), model);
            ASSERT_TRUE(model == original || image.changed());
            for (int probe = 0; probe < 10; ++probe) {
                const std::uint64_t at = random() % (model.size() + 2);
                const std::size_t count = random() % 10;
                const std::string expected = at < model.size() ? model.substr(at, count) : std::string();
                ASSERT_EQ(image.bytesAt(at, count), expected);
                ASSERT_EQ(image.matchesAt(at, expected), at <= model.size());
                if (at + count <= model.size() && count > 0) {
                    ASSERT_TRUE(image.matchesAt(at, model.substr(at, count)));
                    ASSERT_EQ(image.zeroesAt(at, count),
                              model.substr(at, count).find_first_not_of('\0') == std::string::npos);
                } else if (count > 0) {
                    ASSERT_FALSE(image.zeroesAt(at, count));
                }
            }
        }
    }
}

TEST(ProgramImage, PuttingBackTheBytesThereChangesNothing) {
    const std::string original = "abc\0def\0"s;
    ProgramImage image(original);
    image.replace(0, 3, "abc");
    image.replace(4, 3, "def");
    image.replace(8, 0, "");
    EXPECT_FALSE(image.changed());
    image.replace(4, 3, "dEf");
    EXPECT_TRUE(image.changed());
    image.replace(0, 3, "abc");
    EXPECT_EQ(wholeImage(image), "abc\0dEf\0"s);
}

TEST(ProgramImage, MatchesAtTheEndOnlyWhatFits) {
    const std::string original = "abcdef";
    ProgramImage image(original);
    image.replace(2, 2, "XYZ");  // abXYZef
    EXPECT_TRUE(image.matchesAt(1, "bXYZe"));
    EXPECT_TRUE(image.matchesAt(5, "ef"));
    EXPECT_FALSE(image.matchesAt(5, std::string_view("ef\0", 3)));
    EXPECT_TRUE(image.matchesAt(7, ""));
    EXPECT_FALSE(image.matchesAt(8, ""));
    EXPECT_EQ(image.bytesAt(100, 4), "");
}

}  // namespace
}  // namespace varnel
