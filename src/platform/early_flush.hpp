#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/file_handle.hpp"

namespace varnel {

// Flushes a file that is still being written to the disk now and then, on a thread of its own,
// so that the flush that ends the writing has little left to wait for. A disk flush takes time
// in proportion to what was written since the last one (a virtual disk empties its whole cache),
// and the writer need not wait for the early ones.
class EarlyFlush {
public:
    using Flush = bool (*)(NativeHandle);

    // `handle` must stay open until stop() has returned.
    EarlyFlush(NativeHandle handle, Flush flush);
    EarlyFlush(const EarlyFlush&) = delete;
    EarlyFlush& operator=(const EarlyFlush&) = delete;
    ~EarlyFlush() { stop(); }

    // A flush of everything written so far, as soon as the one under way (if any) is done.
    void request();
    // Waits for the flush under way; false when any flush failed. A system that reports a failed
    // flush only once would not report it again to the final one.
    bool stop();

private:
    void run();

    NativeHandle handle_;
    Flush flush_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool requested_ = false;
    bool stopping_ = false;
    bool failed_ = false;
    std::thread thread_;  // last: it starts once the rest is ready
};

}  // namespace varnel
