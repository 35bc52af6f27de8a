#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "iniconv/ini_conversion.hpp"
#include "platform/files.hpp"
#include "platform/staged_file.hpp"

namespace varnel {

// What the two conversions share around their files.

// Output that replaces `target` whole, streamed through a staged file created on the first write
// (or by open()); nothing happens to the target until commit().
class StagedFileSink final : public ByteSink {
public:
    explicit StagedFileSink(std::filesystem::path target) : target_(std::move(target)) {}

    void open();
    bool opened() const { return opened_; }
    // Compares what is written with the file at `old`, as it goes; a missing file compares as
    // different. Costs a read of that file, no second pass over the output.
    void compareWith(const std::filesystem::path& old);
    // After finish(): whether the output differs from the file given to compareWith().
    bool differsFromOld() const { return differs_; }
    // False when the staged file could not be created, written or flushed. Ends the comparison
    // and closes the old file.
    bool finish();
    // False when the finished file could not be put in place.
    bool publish() { return file_ && file_->publish(); }
    bool commit() { return finish() && publish(); }

private:
    void consume(std::string_view bytes) override;

    std::filesystem::path target_;
    std::optional<StagedFile> file_;
    bool opened_ = false;
    std::optional<InputFile> old_;
    std::unique_ptr<char[]> oldBytes_;
    std::size_t oldBytesSize_ = 0;
    bool differs_ = false;
};

// Collects the output in memory (once flushed).
class StringSink final : public ByteSink {
public:
    std::string text;

private:
    void consume(std::string_view bytes) override { text.append(bytes); }
};

}  // namespace varnel
