#pragma once

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

namespace varnel {

// A text handed out in runs of whole lines: every run but the last ends right after an LF, so a
// line never spans two runs. The text ends at its first zero byte. A run stays valid until the
// next call to next().
class LineRuns {
public:
    virtual ~LineRuns() = default;
    // The next run, never empty; false once the whole text has been handed out.
    virtual bool next(std::string_view& run) = 0;
    // How far behind the last run the memory may be read (for copies of a fixed size).
    virtual const char* readableEnd() const = 0;
};

// Text already in memory: one run, the whole text (the line reader cuts it at a zero byte).
class TextLineRuns final : public LineRuns {
public:
    explicit TextLineRuns(std::string_view text) : text_(text) {}
    bool next(std::string_view& run) override;
    const char* readableEnd() const override { return text_.data() + text_.size(); }

private:
    std::string_view text_;
    bool given_ = false;
};

// A file's text read through one reused buffer. A large file then costs neither fresh memory nor
// the page faults of mapping it, and each byte is touched while it is still in the cache. The
// buffer holds `chunkSize` bytes, or less for a file that fits in less: a small file then costs
// no large buffer to set up.
class FileLineRuns final : public LineRuns {
public:
    static constexpr std::size_t defaultChunkSize = std::size_t{256} << 10;
    static constexpr std::size_t smallestChunkSize = 4096;
    static constexpr std::size_t readablePadding = 64;

    explicit FileLineRuns(std::size_t chunkSize = defaultChunkSize);
    FileLineRuns(const FileLineRuns&) = delete;
    FileLineRuns& operator=(const FileLineRuns&) = delete;

    // False when `path` is not a regular file that can be opened for reading.
    bool open(const std::filesystem::path& path);
    bool next(std::string_view& run) override;
    const char* readableEnd() const override { return buffer_.get() + capacity_ + readablePadding; }
    // Back to the start of the file for another pass; false when that fails.
    bool rewind();
    // The file's first `count` bytes (fewer in a shorter file), zero bytes included; read before
    // the runs, it leaves them at the start.
    std::string head(std::size_t count);
    // Whether reading stopped at an error: what was handed out is then not the whole text.
    bool failed() const { return failed_; }

private:
    void fill();

    std::filebuf file_;
    std::unique_ptr<char[]> buffer_;  // made on the first read, once the file's size is known
    std::size_t capacity_;
    std::size_t begin_ = 0;  // the first byte not yet handed out
    std::size_t fresh_ = 0;  // the first byte of the last read (the bytes before it hold no LF)
    std::size_t end_ = 0;
    bool textEnded_ = false;  // end of file or a zero byte reached: nothing more is read
    bool failed_ = false;
};

}  // namespace varnel
