#include "extraction/zero_search.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace varnel {
namespace {

// The plain answers, one byte at a time.
std::size_t plainFirstZero(const std::string& bytes, std::size_t from) {
    for (std::size_t i = from; i < bytes.size(); ++i)
        if (bytes[i] == 0) return i;
    return noZeroPair;
}

std::size_t plainFirstZeroPair(const std::string& bytes, std::size_t from) {
    for (std::size_t i = from; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0 && bytes[i + 1] == 0) return i;
    return noZeroPair;
}

// Runs of zero and non-zero bytes, short and long (longer than the 16-byte blocks of the pair
// search and than memchr's words), with lone zeros and pairs at every alignment.
std::string randomBuffer(std::mt19937& random, std::size_t size, bool zeroAtEdges) {
    std::string bytes;
    while (bytes.size() < size) {
        const std::size_t run = random() % 4 == 0 ? 1 + random() % 100 : 1 + random() % 5;
        switch (random() % 5) {
            case 0: bytes.append(run, '\0'); break;
            case 1: bytes.push_back('\0'); break;
            case 2: bytes.append(run, static_cast<char>(1 + random() % 255)); break;
            default:
                for (std::size_t k = 0; k < run; ++k)
                    bytes.push_back(static_cast<char>(random() % 3 ? 1 + random() % 255 : 0));
        }
    }
    bytes.resize(size);
    if (zeroAtEdges && size > 0) bytes.front() = bytes.back() = '\0';
    return bytes;
}

// Sizes around the block edges, empty and one-byte buffers, and a few large ones.
std::vector<std::string> randomBuffers() {
    std::mt19937 random(20261214);
    std::vector<std::string> buffers = {"",
                                        std::string(1, '\0'),
                                        "a",
                                        std::string(2, '\0'),
                                        std::string(17, '\0'),
                                        std::string(40, 'x'),
                                        std::string(33, 'x') + std::string(2, '\0')};
    for (const std::size_t size : {1u, 2u, 3u, 15u, 16u, 17u, 18u, 31u, 32u, 33u, 34u, 63u, 64u, 65u})
        for (int k = 0; k < 6; ++k) buffers.push_back(randomBuffer(random, size, k % 2 == 1));
    for (int k = 0; k < 60; ++k) buffers.push_back(randomBuffer(random, random() % 400, k % 3 == 0));
    for (int k = 0; k < 4; ++k) buffers.push_back(randomBuffer(random, 3000 + random() % 3000, k % 2 == 0));
    return buffers;
}

TEST(ZeroSearch, FindZeroPairGivesThePlainAnswerFromEveryStart) {
    for (const std::string& bytes : randomBuffers())
        for (std::size_t from = 0; from <= bytes.size() + 2; ++from)
            ASSERT_EQ(findZeroPair(bytes, from), plainFirstZeroPair(bytes, from))
                << "size " << bytes.size() << ", from " << from;
}

// Non-decreasing query sequences as the scanners make them: every position, the answer itself
// and the byte after it (walking every reported position in order), repeats, random strides
// and queries past the end.
std::vector<std::vector<std::size_t>> querySequences(std::mt19937& random, std::size_t size) {
    std::vector<std::vector<std::size_t>> sequences(4);
    for (std::size_t from = 0; from <= size + 1; ++from) sequences[0].push_back(from);
    for (std::size_t from = 0; from <= size + 1; from += 1 + random() % 9) {
        sequences[1].push_back(from);
        if (random() % 3 == 0) sequences[1].push_back(from);
    }
    for (std::size_t from = random() % (size + 2); from <= size + 2; from += 1 + random() % 40)
        sequences[2].push_back(from);
    sequences[3] = {size, size, size + 1, size + 5};
    return sequences;
}

template <typename Cursor, typename Plain>
void expectCursorMatchesPlainSearch(Plain plain, const char* name) {
    std::mt19937 random(7);
    for (const std::string& bytes : randomBuffers()) {
        // Enumerates every hit in order: the next query starts one byte after the last answer.
        {
            Cursor cursor(bytes);
            std::vector<std::size_t> reported, expected;
            for (std::size_t at = cursor.next(0); at != noZeroPair; at = cursor.next(at + 1)) {
                reported.push_back(at);
                if (reported.size() > bytes.size()) break;
            }
            for (std::size_t at = plain(bytes, 0); at != noZeroPair; at = plain(bytes, at + 1)) expected.push_back(at);
            ASSERT_EQ(reported, expected) << name << ", size " << bytes.size();
        }
        // Asking again at the answer itself, then one byte on.
        {
            Cursor cursor(bytes);
            for (std::size_t from = 0; from <= bytes.size();) {
                const std::size_t at = cursor.next(from);
                ASSERT_EQ(at, plain(bytes, from)) << name << ", size " << bytes.size() << ", from " << from;
                if (at == noZeroPair) break;
                ASSERT_EQ(cursor.next(at), at) << name << ", size " << bytes.size() << ", at " << at;
                from = at + 1;
            }
        }
        for (const auto& queries : querySequences(random, bytes.size())) {
            Cursor cursor(bytes);
            for (const std::size_t from : queries)
                ASSERT_EQ(cursor.next(from), plain(bytes, from))
                    << name << ", size " << bytes.size() << ", from " << from;
        }
    }
}

TEST(ZeroSearch, ZeroByteCursorReportsEveryZeroByteInOrder) {
    expectCursorMatchesPlainSearch<ZeroByteCursor>(plainFirstZero, "zero byte");
}

TEST(ZeroSearch, ZeroPairCursorReportsEveryZeroPairInOrder) {
    expectCursorMatchesPlainSearch<ZeroPairCursor>(plainFirstZeroPair, "zero pair");
}

}  // namespace
}  // namespace varnel
