#include "iniconv/background_count.hpp"

#include <exception>
#include <string_view>
#include <system_error>

#include "iniconv/ini_lines.hpp"
#include "iniconv/line_runs.hpp"

namespace varnel {

BackgroundLineCount::BackgroundLineCount(const std::filesystem::path& path) {
    // A file that one read takes whole is counted here and now: a thread of its own would cost
    // more to start than the count.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    if (!error && size <= FileLineRuns::defaultChunkSize) {
        count(path);
        return;
    }
    try {
        thread_ = std::thread([this, path] { count(path); });
    } catch (const std::system_error&) {
        count(path);  // no thread to be had: count here and now
    }
}

BackgroundLineCount::~BackgroundLineCount() {
    abandoned_.store(true, std::memory_order_relaxed);
    if (thread_.joinable()) thread_.join();
}

std::optional<std::size_t> BackgroundLineCount::wait() {
    if (thread_.joinable()) thread_.join();
    return count_;
}

void BackgroundLineCount::count(const std::filesystem::path& path) {
    try {
        FileLineRuns runs;
        if (runs.open(path)) {
            std::size_t total = 0;
            std::string_view run;
            while (!abandoned_.load(std::memory_order_relaxed) && runs.next(run)) total += countComparisonLines(run);
            if (!runs.failed() && !abandoned_.load(std::memory_order_relaxed)) count_ = total;
        }
    } catch (const std::exception&) {
        count_.reset();  // out of memory: no count
    }
    ready_.store(true, std::memory_order_release);
}

}  // namespace varnel
