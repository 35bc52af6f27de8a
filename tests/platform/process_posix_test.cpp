#include "platform/process.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace varnel {
namespace {

int niceOfThread(pid_t thread) {
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    EXPECT_EQ(errno, 0);
    return nice;
}

#ifdef __linux__
// Only the thread that asks gives way: the others, the caller's among them, keep their priority.
TEST(ThreadPriority, LowersTheCallingThreadAlone) {
    const int before = niceOfThread(::gettid());
    int lowered = before;
    std::thread([&] {
        lowerCurrentThreadPriority();
        lowered = niceOfThread(::gettid());
    }).join();
    EXPECT_EQ(lowered, std::min(before + 10, 19));
    EXPECT_EQ(niceOfThread(::gettid()), before);
}
#endif

}  // namespace
}  // namespace varnel
