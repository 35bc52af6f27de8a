#pragma once

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <thread>

namespace varnel {

// A count that may still be in the making.
class PendingCount {
public:
    virtual ~PendingCount() = default;
    // Whether wait() would return at once.
    virtual bool ready() const = 0;
    // The count; none when it could not be made.
    virtual std::optional<std::size_t> wait() = 0;
};

// The comparison lines of a file, counted on a thread of its own through a buffer of its own
// while the calling thread converts the same file: the count is only the progress bar's
// maximum, and on a second core it then costs the conversion nothing. A small file is counted
// at once, without a thread.
class BackgroundLineCount final : public PendingCount {
public:
    explicit BackgroundLineCount(const std::filesystem::path& path);
    ~BackgroundLineCount() override;
    BackgroundLineCount(const BackgroundLineCount&) = delete;
    BackgroundLineCount& operator=(const BackgroundLineCount&) = delete;

    bool ready() const override { return ready_.load(std::memory_order_acquire); }
    std::optional<std::size_t> wait() override;

private:
    void count(const std::filesystem::path& path);

    std::optional<std::size_t> count_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> abandoned_{false};  // the count is no longer wanted
    std::thread thread_;
};

}  // namespace varnel
