#include "extraction/va_scanner.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "extraction/forward_window.hpp"
#include "extraction/piece_scan.hpp"
#include "extraction/qualification.hpp"
#include "extraction/reference/va_walk.hpp"
#include "extraction/scanners.hpp"
#include "extraction/zero_search.hpp"
#include "pe/references.hpp"

namespace varnel {
namespace {

// The string pass: the candidates in ascending order, read forward through a window of the
// file. The search for a string's end remembers its last answer, so that many pointers into one
// long stretch do not search it again and again.
class VaStringPass {
public:
    VaStringPass(const ExtractionOptions& options, ComparisonWriter& writer, ForwardWindow& window)
        : options_(options), writer_(writer), window_(window), unicode_(options.searchMode == SearchMode::UnicodeVa) {}

    void run(const FileOffsetSet& offsets) {
        bool havePrevious = false;
        std::uint64_t previousOffset = 0;
        std::uint64_t previousLength = 0;
        offsets.forEach([&](std::uint32_t offset) {
            // Each offset comes once: duplicate pointers are already gone.
            if (havePrevious && options_.filterOverlaps && offset < previousOffset + previousLength) return;
            havePrevious = true;
            previousOffset = offset;
            // The overlap length is set by qualification alone: a string that the entry rules
            // reject later still hides the offsets inside it.
            previousLength = unicode_ ? takeUnicodeString(offset) : takeAnsiString(offset);
        });
    }

private:
    static constexpr std::uint64_t none = ~std::uint64_t{0};

    // Writes the entry of the string at the offset; returns its qualified length, 0 for none.
    std::uint64_t takeAnsiString(std::uint64_t offset) {
        const std::uint64_t zero = findEnd(offset);
        if (!holds(offset)) return 0;  // at or beyond the end of the file
        const std::uint64_t end = zero == none ? windowEnd() : zero;
        const std::string_view candidate = bytesBetween(offset, end);
        if (options_.textScope == TextScope::EnglishOnly) {
            // Qualified as it stands: no copy needed.
            if (candidate.empty() || !isAllPrintableAscii(candidate)) return 0;
            emitComparisonEntry(writer_, offset, candidate, options_);
            return candidate.size();
        }
        const std::string text = qualifyAnsiString(candidate, options_);
        if (text.empty()) return 0;
        emitComparisonEntry(writer_, offset, text, options_);
        return end - offset;
    }

    std::uint64_t takeUnicodeString(std::uint64_t offset) {
        const std::uint64_t pair = findEnd(offset);
        if (pair == none) return 0;
        std::uint64_t length = pair - offset;
        if (length % 2 == 1) {
            // The pair is the last unit's zero high byte plus the terminator's first byte.
            if (pair + 2 >= windowEnd() || window_.bytes()[static_cast<std::size_t>(pair + 2 - window_.base())] != 0)
                return 0;
            ++length;
        }
        const std::string text = qualifyUnicodeString(bytesBetween(offset, offset + length), options_);
        if (text.empty()) return 0;
        emitComparisonEntry(writer_, offset, text, options_);
        return length;
    }

    // The first zero byte (ASCII) or pair of zero bytes (UniCode, together with the byte after
    // it) at or after `from`, or none; afterwards the window holds the bytes from `from` up to
    // there, or to the end of the file.
    std::uint64_t findEnd(std::uint64_t from) {
        if (from >= cachedFrom_ && from <= cachedEnd_) return cachedEnd_;
        const std::size_t lookahead = unicode_ ? 2 : 0;
        for (;;) {
            if (!holds(from) && !window_.atEnd()) {
                window_.advance(from);
                continue;
            }
            if (!holds(from)) return none;
            const std::string_view bytes = window_.bytes();
            const auto start = static_cast<std::size_t>(from - window_.base());
            std::size_t at;
            if (unicode_) {
                at = findZeroPair(bytes, start);
            } else {
                const void* zero = std::memchr(bytes.data() + start, 0, bytes.size() - start);
                at = zero ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes.data()) : noZeroPair;
            }
            const bool settled = window_.atEnd() || (at != noZeroPair && at + lookahead < bytes.size());
            if (settled) {
                cachedFrom_ = from;
                cachedEnd_ = at == noZeroPair ? none : window_.base() + at;
                return cachedEnd_;
            }
            window_.advance(from);
        }
    }

    bool holds(std::uint64_t at) const { return at >= window_.base() && at < windowEnd(); }
    std::uint64_t windowEnd() const { return window_.base() + window_.bytes().size(); }
    std::string_view bytesBetween(std::uint64_t from, std::uint64_t end) const {
        return window_.bytes().substr(static_cast<std::size_t>(from - window_.base()),
                                      static_cast<std::size_t>(end - from));
    }

    const ExtractionOptions& options_;
    ComparisonWriter& writer_;
    ForwardWindow& window_;
    const bool unicode_;
    std::uint64_t cachedFrom_ = 1;
    std::uint64_t cachedEnd_ = 0;  // from > end: nothing cached yet
};

}  // namespace

FileOffsetSet::FileOffsetSet(std::uint64_t limit)
    : limit_(std::min<std::uint64_t>(limit, std::uint64_t{1} << 32)),
      wordCount_(static_cast<std::size_t>((limit_ + 63) / 64)),
      wordPages_(std::make_unique<ZeroedPages>(wordCount_ * sizeof(std::uint64_t))),
      words_(static_cast<std::uint64_t*>(wordPages_->data())),
      touched_(static_cast<std::uint8_t*>(std::calloc(std::max<std::size_t>(pageCount(), 1), 1))) {
    if (!touched_) throw std::bad_alloc();
}

std::vector<std::uint32_t> FileOffsetSet::toVector() const {
    std::vector<std::uint32_t> offsets;
    forEach([&](std::uint32_t offset) { offsets.push_back(offset); });
    return offsets;
}

namespace {

// The finds of the pieces' threads, all into the one set.
class SharedTargets final : public TargetSink {
public:
    explicit SharedTargets(FileOffsetSet& targets) : targets_(targets) {}
    void take(const std::uint32_t* offsets, std::size_t count) override { targets_.insertConcurrently(offsets, count); }

private:
    FileOffsetSet& targets_;
};

class OwnTargets final : public TargetSink {
public:
    explicit OwnTargets(FileOffsetSet& targets) : targets_(targets) {}
    void take(const std::uint32_t* offsets, std::size_t count) override { targets_.insert(offsets, count); }

private:
    FileOffsetSet& targets_;
};

struct PointerPiece {
    bool read = false;
};

// Scans the pieces of one thread: the calling thread through the caller's file, every other
// through a handle of its own (a positioned read on a shared handle is not safe everywhere).
// Piece k tests the windows that start in [k * pieceSize, (k + 1) * pieceSize): it reads
// `reach` bytes past its end. The piece that holds the start of the file's last window of
// `reach` bytes is told that it reaches the end of the file.
template <typename MakeFinder>
class PointerPieceWorker {
public:
    // `length` is the file's length when the pass began: a file cut short meanwhile reads short.
    PointerPieceWorker(const InputFile& program, const std::filesystem::path& path, bool onCaller, std::uint64_t length,
                       std::uint64_t pieceSize, TargetSink& sink, const MakeFinder& makeFinder)
        : program_(program),
          onCaller_(onCaller),
          ownFile_(onCaller ? std::nullopt : InputFile::open(path)),
          length_(length),
          pieceSize_(pieceSize),
          finder_(makeFinder(sink)),
          buffer_(static_cast<std::size_t>(std::min(pieceSize, length_)) + finder_->reach()) {}

    void operator()(std::uint64_t k, PointerPiece& piece) {
        piece.read = false;
        const InputFile* file = onCaller_ ? &program_ : ownFile_ ? &*ownFile_ : nullptr;
        if (!file) return;
        const std::uint64_t start = k * pieceSize_;
        const std::uint64_t end = std::min(start + pieceSize_ + finder_->reach(), length_);
        const auto wanted = static_cast<std::size_t>(end - start);
        if (file->readAt(static_cast<std::int64_t>(start), reinterpret_cast<char*>(buffer_.data()), wanted) != wanted)
            return;
        const std::uint64_t lastWindow = length_ - std::min<std::uint64_t>(length_, finder_->reach());
        const bool atEnd =
            end == length_ && length_ >= finder_->reach() && start <= lastWindow && lastWindow < start + pieceSize_;
        finder_->scan(buffer_.data(), wanted, start, atEnd);
        piece.read = true;
    }

private:
    const InputFile& program_;
    bool onCaller_;
    std::optional<InputFile> ownFile_;
    std::uint64_t length_;
    std::uint64_t pieceSize_;
    std::unique_ptr<ReferenceFinder> finder_;
    std::vector<unsigned char> buffer_;
};

// The pointer pass over the pieces of the whole file on the threads of piece_scan; the progress
// bar moves as the pieces are taken, in file order, as one pass from the start would move it.
template <typename MakeFinder>
PointerTargets collectTargets(const InputFile& program, bool hasSections, const std::filesystem::path& path,
                              RunHost& host, std::uint64_t pieceSize, const MakeFinder& makeFinder) {
    const std::int64_t length = program.length();
    PointerTargets result{FileOffsetSet(hasSections ? static_cast<std::uint64_t>(length) : 0), true};
    BlockProgress progress(length, host);
    if (hasSections && length > 0) {
        const auto fileSize = static_cast<std::uint64_t>(length);
        pieceSize = std::max<std::uint64_t>(pieceSize, 1);
        const std::uint64_t pieceCount = (fileSize + pieceSize - 1) / pieceSize;
        const std::size_t threadCount = path.empty() ? 1 : pieceThreadCount(pieceCount);
        SharedTargets shared(result.targets);
        OwnTargets own(result.targets);
        TargetSink& sink = threadCount > 1 ? static_cast<TargetSink&>(shared) : own;
        const std::thread::id caller = std::this_thread::get_id();
        scanPiecesInOrder<PointerPiece>(
            pieceCount, threadCount,
            [&] {
                return PointerPieceWorker<MakeFinder>(program, path, std::this_thread::get_id() == caller, fileSize,
                                                      pieceSize, sink, makeFinder);
            },
            [&](std::uint64_t k, PointerPiece& piece) {
                if (!piece.read) return result.read = false;
                progress.reach(static_cast<std::int64_t>(std::min((k + 1) * pieceSize, fileSize)));
                return true;
            });
    }
    progress.finish();
    return result;
}

std::uint64_t offsetLimitOf(const InputFile& program) {
    return std::min<std::uint64_t>(static_cast<std::uint64_t>(program.length()), std::uint64_t{1} << 32);
}

// The plain twin's passes, read whole into memory, with the fast passes' progress steps.
template <typename Walk>
PointerTargets collectByPlainWalk(const InputFile& program, RunHost& host, Walk walk) {
    const std::int64_t length = program.length();
    std::string file(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)), '\0');
    PointerTargets result{FileOffsetSet(static_cast<std::uint64_t>(file.size())), true};
    BlockProgress progress(length, host);
    if (program.readAt(0, file.data(), file.size()) == file.size()) {
        for (const std::uint32_t offset : walk(std::string_view(file))) result.targets.insert(offset);
    } else {
        result.read = false;
    }
    progress.finish();
    return result;
}

}  // namespace

PointerTargets collectPointerTargets(const InputFile& program, const PeLayout& layout, RunHost& host,
                                     const std::filesystem::path& path, std::uint64_t pieceSize) {
    if constexpr (vaPlainWalk)
        return collectByPlainWalk(program, host,
                                  [&](std::string_view file) { return reference::pointerTargets(file, layout); });
    return collectTargets(program, layout.hasSections(), path, host, pieceSize,
                          [&](TargetSink& sink) { return makeTargetFinder(layout, sink); });
}

PointerTargets collectPe64References(const InputFile& program, const Pe64Layout& layout, RunHost& host,
                                     const std::filesystem::path& path, std::uint64_t pieceSize) {
    if constexpr (vaPlainWalk)
        return collectByPlainWalk(program, host,
                                  [&](std::string_view file) { return reference::pe64References(file, layout); });
    const std::uint64_t offsetLimit = offsetLimitOf(program);
    return collectTargets(program, layout.hasSections(), path, host, pieceSize,
                          [&](TargetSink& sink) { return makeTargetFinder(layout, offsetLimit, sink); });
}

bool scanVa(const ExtractionOptions& options, InputFile& program, ComparisonWriter& writer, RunHost& host,
            std::size_t windowSize, std::uint64_t pieceSize) {
    const std::filesystem::path path = pathFromUtf8(options.programPath);
    // Only the magic of a 64-bit image leads to its own layout; any other file is read as PE32.
    const PointerTargets found =
        isPe32PlusFile(program) ? collectPe64References(program, readPe64Layout(program, host), host, path, pieceSize)
                                : collectPointerTargets(program, readPeLayout(program, host), host, path, pieceSize);
    program.close();
    // Pointers missed by a failed read would leave their strings out without a word.
    if (program.failed() || !found.read) return false;
    ForwardWindow window(InputFile::open(path), windowSize);
    VaStringPass(options, writer, window).run(found.targets);
    return !window.failed();
}

}  // namespace varnel
