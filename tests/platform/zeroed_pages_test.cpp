#include "platform/zeroed_pages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace varnel {
namespace {

// Every size class: small, just under and over the huge-page cut, several huge pages and an odd
// tail, past the limit that is mapped at once. The whole block is zero and writable to its last
// byte, and two blocks never overlap.
TEST(ZeroedPages, EveryBlockIsZeroAndWholeToItsLastByte) {
    constexpr std::size_t kib = 1024, mib = kib * kib;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, 4 * kib + 1, mib - 1, mib, 2 * mib, 6 * mib + 5,
                                   ZeroedPages::populateLimit + 1}) {
        SCOPED_TRACE(size);
        const ZeroedPages first(size);
        const ZeroedPages second(size);
        auto* const bytes = static_cast<unsigned char*>(first.data());
        const std::size_t usable = std::max<std::size_t>(size, 1);
        EXPECT_TRUE(std::all_of(bytes, bytes + usable, [](unsigned char b) { return b == 0; }));
        std::memset(bytes, 0xA5, usable);
        const auto* const other = static_cast<const unsigned char*>(second.data());
        EXPECT_TRUE(other + usable <= bytes || bytes + usable <= other);
        EXPECT_TRUE(std::all_of(other, other + usable, [](unsigned char b) { return b == 0; }));
        EXPECT_EQ(bytes[usable - 1], 0xA5);
    }
}

}  // namespace
}  // namespace varnel
