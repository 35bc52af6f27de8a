// Flushes on a thread of their own: each request is served, and a failure reaches the writer.
#include "platform/early_flush.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace varnel {
namespace {

std::atomic<int> flushCalls{0};
std::atomic<bool> flushSucceeds{true};

bool countedFlush(NativeHandle) {
    ++flushCalls;
    return flushSucceeds.load();
}

// Waits (up to a generous limit) until the flush thread has made `count` calls.
bool flushCallsReach(int count) {
    for (int k = 0; k < 10000 && flushCalls.load() < count; ++k)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return flushCalls.load() >= count;
}

TEST(EarlyFlush, ServesRequestsAndReportsAFailedFlushAtTheStop) {
    for (const bool succeeds : {true, false}) {
        flushCalls = 0;
        flushSucceeds = succeeds;
        EarlyFlush flush(closedNativeHandle(), &countedFlush);
        flush.request();
        ASSERT_TRUE(flushCallsReach(1));
        flushSucceeds = true;  // a later success does not hide the failure
        flush.request();
        ASSERT_TRUE(flushCallsReach(2));
        EXPECT_EQ(flush.stop(), succeeds);
        EXPECT_EQ(flush.stop(), succeeds);  // stopping twice is harmless
    }
}

TEST(EarlyFlush, StopsWithoutAnyRequest) {
    flushCalls = 0;
    {
        EarlyFlush flush(closedNativeHandle(), &countedFlush);
        EXPECT_TRUE(flush.stop());
        flush.request();  // after the stop: ignored
    }
    EXPECT_EQ(flushCalls.load(), 0);
}

}  // namespace
}  // namespace varnel
