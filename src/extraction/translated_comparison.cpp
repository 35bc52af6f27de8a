#include "extraction/translated_comparison.hpp"

#include <algorithm>
#include <future>
#include <optional>
#include <string_view>
#include <system_error>

#include "format/comparison_file.hpp"
#include "format/entry_reader.hpp"
#include "platform/files.hpp"

namespace varnel {
namespace {

// Walks bytes [from, to) of a file of the form this tool writes, read in pieces through one
// buffer (mapping tens of MB costs more in page faults than the walk itself): whether a translated
// entry comes first. None when the bytes leave that form, or a read fails: the general reader must
// decide. A part without translations is about to be replaced, and its cached pages are let go
// here, by this thread, rather than at the replacement, while the run waits.
std::optional<bool> walkPart(const InputFile& input, std::int64_t from, std::int64_t to) {
    std::int64_t position = from;
    const std::optional<bool> answer = writtenFormHasTranslatedEntry([&](char* destination, std::size_t size) {
        const auto wanted = static_cast<std::size_t>(std::min(static_cast<std::int64_t>(size), to - position));
        const std::size_t got = wanted == 0 ? 0 : input.readAt(position, destination, wanted);
        position += static_cast<std::int64_t>(got);
        return got;
    });
    if (!answer || input.failed()) return std::nullopt;
    if (!*answer) input.releaseCachedPages(from, to - from);
    return answer;
}

// Where an entry starts near `at`: after the first empty line there, which in the written form
// only ends one entry and begins the next. None when none is near.
std::optional<std::int64_t> entryStartNear(const InputFile& input, std::int64_t at) {
    char window[4096];
    const std::string_view seen(window, input.readAt(at, window, sizeof window));
    const std::size_t emptyLine = seen.find("\r\n\r\n");
    if (emptyLine == std::string_view::npos) return std::nullopt;
    return at + static_cast<std::int64_t>(emptyLine) + 2;
}

// The walk of a large file as two halves at once. A first half that ends exactly at the
// boundary as whole untranslated entries has read what the whole walk would have read up to
// there, and the whole walk would go on from the boundary as the second half does. So the halves
// answer for the whole file: the first when it finds a translation, the second when the first
// reached it; none otherwise, as when the boundary was no entry's start after all.
std::optional<bool> walkInHalves(const std::filesystem::path& file, const InputFile& input, std::int64_t length) {
    const std::optional<std::int64_t> boundary = entryStartNear(input, length / 2);
    std::optional<InputFile> secondInput = InputFile::open(file);
    if (!boundary || !secondInput) return walkPart(input, 0, length);
    std::future<std::optional<bool>> secondHalf;
    try {
        secondHalf = std::async(std::launch::async, [&] { return walkPart(*secondInput, *boundary, length); });
    } catch (const std::system_error&) {
        return walkPart(input, 0, length);  // no thread to be had
    }
    const std::optional<bool> first = walkPart(input, 0, *boundary);
    const std::optional<bool> second = secondHalf.get();
    if (first && *first) return true;
    if (first && second) return *second;
    return std::nullopt;
}

}  // namespace

bool holdsTranslations(const std::filesystem::path& file, std::int64_t halvedFrom) {
    if (const std::optional<InputFile> input = InputFile::open(file)) {
        const std::int64_t length = input->length();
        const std::optional<bool> answer =
            length >= halvedFrom ? walkInHalves(file, *input, length) : walkPart(*input, 0, length);
        if (answer) return *answer;
    }
    const std::optional<MappedFile> old = MappedFile::open(file);
    return old && hasTranslatedEntry(comparisonTextOf(old->bytes()));
}

bool comparisonFileIsCached(const std::filesystem::path& file) {
    const std::optional<InputFile> input = InputFile::open(file);
    return input && input->isCached();
}

}  // namespace varnel
