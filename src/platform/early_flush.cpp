#include "platform/early_flush.hpp"

#include <system_error>

namespace varnel {

EarlyFlush::EarlyFlush(NativeHandle handle, Flush flush) : handle_(handle), flush_(flush) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread: the final flush does all the work, as it would without this.
    }
}

void EarlyFlush::request() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        requested_ = true;
    }
    wake_.notify_one();
}

bool EarlyFlush::stop() {
    if (thread_.joinable()) {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    return !failed_;
}

void EarlyFlush::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return requested_ || stopping_; });
        // A request still waiting at the stop is left to the final flush.
        if (stopping_) return;
        requested_ = false;
        lock.unlock();
        const bool flushed = flush_(handle_);
        lock.lock();
        if (!flushed) failed_ = true;
    }
}

}  // namespace varnel
