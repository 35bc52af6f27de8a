#include "carry/carry_run.hpp"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <numeric>
#include <optional>
#include <tuple>

#include "format/entry_reader.hpp"
#include "platform/code_page_936.hpp"
#include "platform/files.hpp"
#include "platform/staged_file.hpp"
#include "platform/zeroed_pages.hpp"
#include "run/file_transaction.hpp"
#include "run/messages.hpp"
#include "run/run_frame.hpp"
#include "writeback/write_forms.hpp"

namespace varnel {

struct CarryStorage {
    // Bytes copied out of a read once and never moved again.
    class Arena {
    public:
        std::string_view keep(std::string_view bytes) {
            if (bytes.empty()) return {};
            if (capacity_ - used_ < bytes.size()) {
                capacity_ = std::max(blockSize, bytes.size());
                blocks_.push_back(std::make_unique_for_overwrite<char[]>(capacity_));
                used_ = 0;
            }
            char* const at = blocks_.back().get() + used_;
            std::memcpy(at, bytes.data(), bytes.size());
            used_ += bytes.size();
            return {at, bytes.size()};
        }

    private:
        static constexpr std::size_t blockSize = std::size_t{1} << 20;
        std::vector<std::unique_ptr<char[]>> blocks_;
        std::size_t used_ = 0;
        std::size_t capacity_ = 0;
    };

    Arena arena;
    std::vector<std::string_view> distinctTranslations;  // each ambiguous text's, one run per text
};

namespace {

using Storage = CarryStorage;

constexpr std::uint32_t otherText = 0xFFFFFFFFu;    // a NEW text that no OLD candidate has beside it
constexpr std::uint32_t noNeighbour = 0xFFFFFFFEu;  // before the first entry, after the last
constexpr std::uint32_t mixed = 0xFFFFFFFFu;        // candidates with different translations
constexpr std::uint32_t largestId = 0xFFFFFFF0u;
constexpr std::uint64_t nowhere = std::numeric_limits<std::uint64_t>::max();

// Distinct texts, numbered in the order they first came; open addressing over their numbers.
// A slot holds the text's hash beside its number, so that a probe that misses (most texts of
// NEW are no candidate's) touches one cache line; the slots lie in huge pages, as a large table
// probed all over costs a page-table walk per probe on small ones.
class TextTable {
public:
    std::uint32_t find(std::string_view text) const {
        if (slotCount_ == 0) return otherText;
        const std::uint32_t hash = hashOf(text);
        const Slot* const slots = slotsData();
        for (std::size_t slot = hash & (slotCount_ - 1);; slot = (slot + 1) & (slotCount_ - 1)) {
            const Slot& stored = slots[slot];
            if (stored.number == 0) return otherText;
            if (stored.hash == hash && texts_[stored.number - 1] == text) return stored.number - 1;
        }
    }
    std::uint32_t intern(std::string_view text, Storage::Arena& arena) {
        if ((texts_.size() + 1) * 2 > slotCount_) grow();
        const std::uint32_t hash = hashOf(text);
        Slot* const slots = slotsData();
        std::size_t slot = hash & (slotCount_ - 1);
        for (; slots[slot].number != 0; slot = (slot + 1) & (slotCount_ - 1)) {
            const Slot& stored = slots[slot];
            if (stored.hash == hash && texts_[stored.number - 1] == text) return stored.number - 1;
        }
        // Numbers fit 32 bits: no comparison file comes near four billion texts.
        if (texts_.size() >= largestId) throw std::bad_alloc();
        texts_.push_back(arena.keep(text));
        slots[slot] = Slot{hash, static_cast<std::uint32_t>(texts_.size())};
        return slots[slot].number - 1;
    }
    std::string_view text(std::uint32_t id) const { return texts_[id]; }
    std::size_t size() const { return texts_.size(); }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t number = 0;  // the text's number + 1; 0 is free
    };
    static std::uint32_t hashOf(std::string_view text) {
        const std::size_t hash = std::hash<std::string_view>{}(text);
        return static_cast<std::uint32_t>(hash ^ (hash >> 32));
    }
    Slot* slotsData() const { return static_cast<Slot*>(slots_->data()); }
    void grow() {
        const std::size_t count = std::max<std::size_t>(4096, slotCount_ * 2);
        auto larger = std::make_unique<ZeroedPages>(count * sizeof(Slot));  // zero: every slot free
        auto* const slots = static_cast<Slot*>(larger->data());
        for (std::size_t k = 0; k < slotCount_; ++k) {
            const Slot& stored = slotsData()[k];
            if (stored.number == 0) continue;
            std::size_t slot = stored.hash & (count - 1);
            while (slots[slot].number != 0) slot = (slot + 1) & (count - 1);
            slots[slot] = stored;
        }
        slots_ = std::move(larger);
        slotCount_ = count;
    }

    std::unique_ptr<ZeroedPages> slots_;
    std::size_t slotCount_ = 0;  // a power of two
    std::vector<std::string_view> texts_;
};

// A comparison file read from its start again on each pass.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::int64_t size() const = 0;
    virtual bool rewind() = 0;
    // Up to `count` bytes; 0 at the end or on a read error.
    virtual std::size_t read(char* destination, std::size_t count) = 0;
    virtual bool failed() const = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(std::string_view bytes, std::size_t readSize) : bytes_(bytes), readSize_(readSize) {}
    std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
    bool rewind() override {
        at_ = 0;
        return true;
    }
    std::size_t read(char* destination, std::size_t count) override {
        const std::size_t size = std::min({count, readSize_, bytes_.size() - at_});
        if (size > 0) std::memcpy(destination, bytes_.data() + at_, size);
        at_ += size;
        return size;
    }
    bool failed() const override { return false; }

private:
    std::string_view bytes_;
    std::size_t readSize_;
    std::size_t at_ = 0;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(InputFile file) : file_(std::move(file)) {}
    std::int64_t size() const override { return file_.length(); }
    bool rewind() override { return file_.seek(0); }
    std::size_t read(char* destination, std::size_t count) override { return file_.read(destination, count); }
    bool failed() const override { return file_.failed(); }
    void close() { file_.close(); }

private:
    InputFile file_;
};

// The progress bar over all passes, in bytes read.
class Progress {
public:
    Progress(RunHost& host, std::int64_t maximum) : host_(host), maximum_(std::max<std::int64_t>(maximum, 0)) {
        host_.setProgressMaximum(maximum_);
    }
    void advance(std::size_t bytes) {
        position_ = std::min(maximum_, position_ + static_cast<std::int64_t>(bytes));
        host_.setProgressPosition(position_);
        host_.processEvents();
    }
    void moveTo(std::int64_t position) {
        position_ = std::clamp(position, position_, maximum_);
        host_.setProgressPosition(position_);
        host_.processEvents();
    }
    std::int64_t position() const { return position_; }

private:
    RunHost& host_;
    std::int64_t maximum_;
    std::int64_t position_ = 0;
};

using Sink = std::function<bool(std::string_view)>;

// The entries of a comparison file read in pieces, each found exactly as readComparisonEntries
// finds it in the whole text (up to the first zero byte). An entry is handed out once the line
// end after its translation line is in the buffer, or the text has ended; a line that is not
// yet whole is read on. With a sink, every byte of the file passes on to it, in order, but the
// translation lines given to replace(), and bytes from hold() on stay in the buffer meanwhile.
class EntryStream {
public:
    EntryStream(ByteSource& source, std::size_t readSize, Progress& progress, const Sink* sink = nullptr)
        : source_(source),
          progress_(progress),
          sink_(sink),
          capacity_(std::max<std::size_t>(readSize, 2)),
          buffer_(std::make_unique_for_overwrite<char[]>(capacity_)) {}

    std::optional<ComparisonEntry> next() {
        for (;;) {
            const std::size_t limit = textEnd_ == nowhere ? size_ : static_cast<std::size_t>(textEnd_ - base_);
            const std::string_view text(buffer_.get(), limit);
            const bool whole = ended_ || textEnd_ != nowhere;
            const std::optional<FoundEntry> found = findComparisonEntry(text, from_);
            std::size_t resume = from_;
            if (found) {
                if (whole || found->end < text.size()) {
                    from_ = found->end;
                    ++entries_;
                    return found->entry;
                }
                resume = static_cast<std::size_t>(found->entry.offsetText.data() - buffer_.get());
            } else {
                if (whole) return std::nullopt;
                // Every whole line from here on is no comparison line: go on at the last one begun.
                const std::size_t lastBreak = text.rfind("\r\n");
                if (lastBreak != std::string_view::npos && lastBreak >= from_) resume = lastBreak + 2;
            }
            readOn(resume);
        }
    }

    std::uint64_t positionOf(const char* inBuffer) const {
        return base_ + static_cast<std::uint64_t>(inBuffer - buffer_.get());
    }
    void hold(std::uint64_t position) { hold_ = position; }
    // The bytes [from, to) pass on as `replacement`.
    void replace(std::uint64_t from, std::uint64_t to, std::string_view replacement) {
        passOnUpTo(from);
        if (ok_) ok_ = (*sink_)(replacement);
        cursor_ = to;
    }
    // Passes the rest of the file on; false when a write failed.
    bool finish() {
        passOnUpTo(base_ + size_);
        while (ok_) {
            const std::size_t got = source_.read(buffer_.get(), capacity_);
            if (got == 0) break;
            progress_.advance(got);
            ok_ = (*sink_)(std::string_view(buffer_.get(), got));
        }
        return ok_;
    }
    std::int64_t entries() const { return entries_; }
    // How far the comparison text reaches: its first zero byte or the end of the file.
    std::uint64_t textLength() const { return textEnd_ != nowhere ? textEnd_ : base_ + size_; }

private:
    void passOnUpTo(std::uint64_t position) {
        if (position <= cursor_) return;
        if (ok_)
            ok_ = (*sink_)(
                std::string_view(buffer_.get() + (cursor_ - base_), static_cast<std::size_t>(position - cursor_)));
        cursor_ = position;
    }
    void readOn(std::size_t resume) {
        std::uint64_t keep = base_ + resume;
        if (sink_) {
            passOnUpTo(std::min(hold_, keep));
            keep = std::min(cursor_, keep);
        }
        const auto dropped = static_cast<std::size_t>(keep - base_);
        std::memmove(buffer_.get(), buffer_.get() + dropped, size_ - dropped);
        size_ -= dropped;
        base_ = keep;
        from_ = resume - dropped;
        if (size_ == capacity_) {  // one line longer than the buffer
            auto larger = std::make_unique_for_overwrite<char[]>(capacity_ * 2);
            std::memcpy(larger.get(), buffer_.get(), size_);
            buffer_ = std::move(larger);
            capacity_ *= 2;
        }
        const std::size_t got = source_.read(buffer_.get() + size_, capacity_ - size_);
        if (got == 0) {
            ended_ = true;
            return;
        }
        if (const void* zero = std::memchr(buffer_.get() + size_, 0, got))
            textEnd_ = base_ + static_cast<std::uint64_t>(static_cast<const char*>(zero) - buffer_.get());
        size_ += got;
        progress_.advance(got);
    }

    ByteSource& source_;
    Progress& progress_;
    const Sink* sink_;
    std::size_t capacity_;
    std::unique_ptr<char[]> buffer_;
    std::size_t size_ = 0;             // bytes in the buffer
    std::uint64_t base_ = 0;           // where the buffer starts in the file
    std::size_t from_ = 0;             // where the search goes on, in the buffer
    std::uint64_t textEnd_ = nowhere;  // the first zero byte, once read
    bool ended_ = false;
    std::uint64_t cursor_ = 0;  // the first byte not yet passed on
    std::uint64_t hold_ = nowhere;
    bool ok_ = true;
    std::int64_t entries_ = 0;
};

// The offset as a number, saturated far below the int64 limit so that shifts and distances of
// absurd offsets cannot overflow.
std::int64_t offsetValue(std::string_view digits) {
    // Shifts stay within 10^18 either way, a moved offset within 2 * 10^18 and a distance within 3
    // * 10^18, all below the int64 limit of about 9.2 * 10^18.
    constexpr std::int64_t ceiling = 1'000'000'000'000'000'000;
    std::int64_t value = 0;
    for (const char digit : digits) {
        // Tested before the multiplication: a value below 10^17 gives at most 10^18 - 1 after the
        // next digit. A number of 18 digits without leading zeros is still exact, and a 19th digit
        // returns the ceiling. The characters are not checked, so the caller must pass decimal
        // digits; an empty text gives 0.
        if (value >= ceiling / 10) return ceiling;
        value = value * 10 + (digit - '0');
    }
    return value;
}

// A text as the write-back reads it (escapes undone): a text without a backslash is its own key.
std::string_view keyOf(std::string_view escaped, std::string& decoded) {
    if (std::memchr(escaped.data(), '\\', escaped.size()) == nullptr) return escaped;
    decoded = decodeComparisonText(escaped);
    return decoded;
}

// An OLD entry that holds a translation. A translation line that opens with other "digits:"
// groups is the next comparison line (the entry lost its translation line), not a translation.
// Nor is an empty one (only the end of a file gives one): written into NEW, the line after it
// would become the entry's translation line.
bool holdsTranslation(const ComparisonEntry& entry, std::string_view key, std::string& scratch) {
    if (entry.translationText == entry.originalText || entry.translationText.empty()) return false;
    if (!entry.translationPrefix.empty() && entry.translationPrefix != entry.originalPrefix) return false;
    return keyOf(entry.translationText, scratch) != key;
}

// A translated OLD entry: its text, its neighbours' texts and its translation by number.
struct Candidate {
    std::int64_t offset;
    std::uint32_t text;
    std::uint32_t before;
    std::uint32_t after;
    std::uint32_t translation;
};

// Every text of the table has one, also a neighbour's text without candidates: kept small.
struct TextInfo {
    std::int64_t firstOffset = 0;   // of its first candidate; see distinct() for `mixed`
    std::uint32_t candidates = 0;   // translated OLD entries of this text
    std::uint32_t translation = 0;  // the one they carry, or `mixed`

    // `mixed` (two candidates at least, so the first offset is not needed again): its distinct
    // translations in Storage::distinctTranslations, held where the first offset was.
    void setDistinct(std::uint32_t begin, std::uint32_t count) {
        firstOffset = static_cast<std::int64_t>((std::uint64_t{begin} << 32) | count);
    }
    std::uint32_t distinctBegin() const {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(firstOffset) >> 32);
    }
    std::uint32_t distinctCount() const { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(firstOffset)); }
};

// The candidates of one text, or of one text and neighbour(s), as a range of an ordering.
struct Range {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool empty() const { return begin == end; }
};

// The candidates of texts whose translations differ, ordered by text, then by one neighbour's
// text, both or neither, then by offset; beside each position, where the run of its translation
// ends.
class Ordering {
public:
    enum class By { Text, Before, After, Both };

    Ordering(const std::vector<Candidate>& candidates, By by) : candidates_(&candidates), by_(by) {
        order_.resize(candidates.size());
        std::iota(order_.begin(), order_.end(), std::uint32_t{0});
        std::sort(order_.begin(), order_.end(), [this](std::uint32_t a, std::uint32_t b) {
            const Candidate& x = (*candidates_)[a];
            const Candidate& y = (*candidates_)[b];
            return std::tuple(group(x), x.offset) < std::tuple(group(y), y.offset);
        });
        sameUntil_.resize(order_.size());
        for (std::size_t k = order_.size(); k-- > 0;)
            sameUntil_[k] = k + 1 < order_.size() && at(k).translation == at(k + 1).translation
                                ? sameUntil_[k + 1]
                                : static_cast<std::uint32_t>(k + 1);
    }

    // The candidates of `text` whose neighbours are `before` and/or `after`, as `by` asks.
    Range find(std::uint32_t text, std::uint32_t before, std::uint32_t after) const {
        const Candidate probe{0, text, before, after, 0};
        const auto key = group(probe);
        const auto first = std::partition_point(order_.begin(), order_.end(),
                                                [&](std::uint32_t c) { return group((*candidates_)[c]) < key; });
        const auto last =
            std::partition_point(first, order_.end(), [&](std::uint32_t c) { return group((*candidates_)[c]) == key; });
        return {static_cast<std::size_t>(first - order_.begin()), static_cast<std::size_t>(last - order_.begin())};
    }
    const Candidate& at(std::size_t position) const { return (*candidates_)[order_[position]]; }
    // Whether the range's candidates all carry one translation.
    bool shared(Range range) const { return sameUntil_[range.begin] >= range.end; }
    // The candidates of `range` at `offset`.
    Range atOffset(Range range, std::int64_t offset) const {
        Range found;
        found.begin = lowerBound(range, offset);
        Range rest{found.begin, range.end};
        found.end = lowerBound(rest, offset + 1);
        return found;
    }
    // The first position of `range` whose offset is `offset` or more.
    std::size_t lowerBound(Range range, std::int64_t offset) const {
        std::size_t low = range.begin, high = range.end;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (at(middle).offset < offset)
                low = middle + 1;
            else
                high = middle;
        }
        return low;
    }

private:
    std::tuple<std::uint32_t, std::uint32_t, std::uint32_t> group(const Candidate& c) const {
        switch (by_) {
            case By::Text: return {c.text, 0, 0};
            case By::Before: return {c.text, c.before, 0};
            case By::After: return {c.text, c.after, 0};
            case By::Both: break;
        }
        return {c.text, c.before, c.after};
    }

    const std::vector<Candidate>* candidates_;
    By by_;
    std::vector<std::uint32_t> order_;
    std::vector<std::uint32_t> sameUntil_;
};

// The translations of a set of candidates: none yet, one, or several.
struct Agreement {
    bool any = false;
    bool differ = false;
    std::uint32_t translation = 0;
    void add(std::uint32_t next) {
        if (!any) {
            any = true;
            translation = next;
        } else if (next != translation) {
            differ = true;
        }
    }
    void add(const Ordering& ordering, Range range) {
        if (range.empty()) return;
        if (!ordering.shared(range)) differ = true;
        add(ordering.at(range.begin).translation);
    }
    std::optional<std::uint32_t> one() const { return any && !differ ? std::optional(translation) : std::nullopt; }
};

struct Pending {
    std::string offsetText;
    std::string text;
    std::uint32_t key = 0;
    std::uint32_t before = noNeighbour;
    std::int64_t offset = 0;
    std::uint64_t lineBegin = 0;
    std::uint64_t lineEnd = 0;
};

enum class PassResult { Done, ReadFailed, WriteFailed };

// One carry: an index of OLD built in one read, NEW read once to find the median shift of its
// plain matches and once more to write it with the chosen translations, OLD read once more for
// the translations that found no place.
class Carrier {
public:
    Carrier(RunHost& host, std::int64_t oldSize, std::int64_t newSize, std::size_t readSize)
        : storage_(std::make_shared<Storage>()),
          progress_(host, 2 * std::max<std::int64_t>(oldSize, 0) + 2 * std::max<std::int64_t>(newSize, 0)),
          readSize_(readSize) {}

    PassResult readOld(ByteSource& old) {
        if (!old.rewind()) return PassResult::ReadFailed;
        EntryStream stream(old, readSize_, progress_);
        std::string decoded, scratch, previousKey;
        bool previousIsCandidate = false;
        std::vector<Candidate> candidates;
        while (const std::optional<ComparisonEntry> entry = stream.next()) {
            const std::string_view key = keyOf(entry->originalText, decoded);
            if (previousIsCandidate) candidates.back().after = textNumber(key);
            previousIsCandidate = holdsTranslation(*entry, key, scratch);
            if (previousIsCandidate) {
                const std::uint32_t before = result_.oldEntries > 0 ? textNumber(previousKey) : noNeighbour;
                const std::uint32_t text = textNumber(key);
                const std::uint32_t translation = translations_.intern(entry->translationText, storage_->arena);
                const std::int64_t offset = offsetValue(entry->offsetText);
                TextInfo& info = infos_[text];
                if (info.candidates == 0) {
                    info.firstOffset = offset;
                    info.translation = translation;
                } else if (info.translation != translation) {
                    info.translation = mixed;
                }
                if (info.candidates == largestId) throw std::bad_alloc();
                ++info.candidates;
                candidates.push_back(Candidate{offset, text, before, noNeighbour, translation});
                ++result_.oldTranslations;
            }
            previousKey.assign(key);
            ++result_.oldEntries;
        }
        if (old.failed()) return PassResult::ReadFailed;
        oldTextLength_ = stream.textLength();

        // Only the candidates of texts whose translations differ are looked at again.
        std::erase_if(candidates, [&](const Candidate& c) { return infos_[c.text].translation != mixed; });
        contexts_ = std::move(candidates);
        contexts_.shrink_to_fit();
        listDistinctTranslations();
        byText_.emplace(contexts_, Ordering::By::Text);
        byBefore_.emplace(contexts_, Ordering::By::Before);
        byAfter_.emplace(contexts_, Ordering::By::After);
        byBoth_.emplace(contexts_, Ordering::By::Both);
        return PassResult::Done;
    }

    // First pass over NEW: the counts, and the shifts of the entries with one candidate.
    PassResult matchNew(ByteSource& fresh) {
        if (!fresh.rewind()) return PassResult::ReadFailed;
        EntryStream stream(fresh, readSize_, progress_);
        std::string decoded;
        while (const std::optional<ComparisonEntry> entry = stream.next()) {
            ++result_.newEntries;
            const std::uint32_t number = texts_.find(keyOf(entry->originalText, decoded));
            TextInfo* const info = number == otherText || infos_[number].candidates == 0 ? nullptr : &infos_[number];
            if (info) inNew_[number] = true;
            if (entry->translationText != entry->originalText) {
                ++result_.alreadyTranslated;
                continue;
            }
            if (!info) {
                ++result_.newTexts;
                continue;
            }
            ++withCandidates_;
            if (info->candidates == 1) shifts_.push_back(offsetValue(entry->offsetText) - info->firstOffset);
        }
        if (fresh.failed()) return PassResult::ReadFailed;
        newTextLength_ = stream.textLength();
        if (!shifts_.empty()) {
            const auto middle = shifts_.begin() + static_cast<std::ptrdiff_t>((shifts_.size() - 1) / 2);
            std::nth_element(shifts_.begin(), middle, shifts_.end());
            shift_ = *middle;
        }
        shifts_ = {};
        return PassResult::Done;
    }

    // Whether any untranslated NEW entry has a candidate, so that writeNew may change it.
    bool mayCarry() const { return withCandidates_ > 0; }

    // Second pass over NEW: its bytes to `sink`, the chosen translations in place.
    PassResult writeNew(ByteSource& fresh, const Sink& sink) {
        if (!fresh.rewind()) return PassResult::ReadFailed;
        EntryStream stream(fresh, readSize_, progress_, &sink);
        std::string decoded;
        std::uint32_t before = noNeighbour;
        std::optional<Pending> pending;
        while (const std::optional<ComparisonEntry> entry = stream.next()) {
            const std::string_view key = keyOf(entry->originalText, decoded);
            const std::uint32_t number = texts_.find(key);
            if (pending) {
                decide(*pending, number, stream);
                pending.reset();
                stream.hold(nowhere);
            }
            const std::uint32_t entryBefore = std::exchange(before, number);
            if (entry->translationText != entry->originalText) continue;
            const TextInfo* const info =
                number == otherText || infos_[number].candidates == 0 ? nullptr : &infos_[number];
            if (!info) continue;
            const std::uint64_t lineBegin = stream.positionOf(entry->translationText.data());
            const std::uint64_t lineEnd = lineBegin + entry->translationText.size();
            if (info->translation != mixed) {
                stream.replace(lineBegin, lineEnd, translations_.text(info->translation));
                ++result_.carried;
                continue;
            }
            // Chosen by its neighbours: the one after it is still to come.
            pending = Pending{std::string(entry->offsetText),
                              std::string(entry->originalText),
                              number,
                              entryBefore,
                              offsetValue(entry->offsetText),
                              lineBegin,
                              lineEnd};
            stream.hold(lineBegin);
        }
        if (pending) decide(*pending, noNeighbour, stream);
        const bool written = stream.finish();
        if (fresh.failed() || stream.entries() != result_.newEntries || stream.textLength() != newTextLength_)
            return PassResult::ReadFailed;
        return written ? PassResult::Done : PassResult::WriteFailed;
    }

    // OLD again, for its translations whose text NEW lacks.
    PassResult listUnplaced(ByteSource& old) {
        bool anyUnplaced = false;
        for (std::size_t k = 0; k < infos_.size(); ++k)
            anyUnplaced = anyUnplaced || (infos_[k].candidates > 0 && !inNew_[k]);
        if (!anyUnplaced) return PassResult::Done;
        if (!old.rewind()) return PassResult::ReadFailed;
        EntryStream stream(old, readSize_, progress_);
        std::string decoded, scratch;
        std::int64_t translated = 0;
        while (const std::optional<ComparisonEntry> entry = stream.next()) {
            const std::string_view key = keyOf(entry->originalText, decoded);
            if (!holdsTranslation(*entry, key, scratch)) continue;
            ++translated;
            const std::uint32_t number = texts_.find(key);
            if (number == otherText || inNew_[number]) continue;
            Storage::Arena& arena = storage_->arena;
            result_.unplaced.push_back(CarryUnplaced{arena.keep(entry->offsetText), arena.keep(entry->originalText),
                                                     arena.keep(entry->translationText)});
        }
        // OLD is not held: another program may have changed it between the reads.
        if (old.failed() || stream.entries() != result_.oldEntries || translated != result_.oldTranslations ||
            stream.textLength() != oldTextLength_)
            return PassResult::ReadFailed;
        return PassResult::Done;
    }

    // The counts so far.
    const CarryResult& counts() const { return result_; }

    CarryResult finish() {
        progress_.moveTo(std::numeric_limits<std::int64_t>::max());
        result_.storage = std::move(storage_);
        return std::move(result_);
    }

private:
    std::uint32_t textNumber(std::string_view key) {
        const std::uint32_t number = texts_.intern(key, storage_->arena);
        if (number >= infos_.size()) {
            infos_.resize(number + 1);
            inNew_.resize(number + 1);
        }
        return number;
    }
    void listDistinctTranslations() {
        std::vector<std::uint32_t> byText(contexts_.size());
        std::iota(byText.begin(), byText.end(), std::uint32_t{0});
        std::stable_sort(byText.begin(), byText.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return contexts_[a].text < contexts_[b].text; });
        std::vector<std::uint32_t> lastTextOf(translations_.size(), otherText);
        std::vector<std::string_view>& distinct = storage_->distinctTranslations;
        for (std::size_t k = 0; k < byText.size();) {
            const std::uint32_t text = contexts_[byText[k]].text;
            const auto begin = static_cast<std::uint32_t>(distinct.size());
            for (; k < byText.size() && contexts_[byText[k]].text == text; ++k) {
                const std::uint32_t translation = contexts_[byText[k]].translation;
                if (lastTextOf[translation] == text) continue;
                lastTextOf[translation] = text;
                distinct.push_back(translations_.text(translation));
            }
            infos_[text].setDistinct(begin, static_cast<std::uint32_t>(distinct.size()) - begin);
        }
    }

    // Of several candidates with different translations: those whose neighbours in OLD have the
    // texts of the NEW entry's neighbours (both, then one), then those nearest after the median shift.
    std::optional<std::uint32_t> chooseByContext(const Pending& entry, std::uint32_t after) const {
        std::vector<std::pair<const Ordering*, Range>> best;
        if (const Range both = byBoth_->find(entry.key, entry.before, after); !both.empty()) {
            best.emplace_back(&*byBoth_, both);
        } else {
            const Range withBefore = byBefore_->find(entry.key, entry.before, 0);
            const Range withAfter = byAfter_->find(entry.key, 0, after);
            if (!withBefore.empty() || !withAfter.empty()) {
                best.emplace_back(&*byBefore_, withBefore);
                best.emplace_back(&*byAfter_, withAfter);
            } else {
                best.emplace_back(&*byText_, byText_->find(entry.key, 0, 0));
            }
        }
        Agreement all;
        for (const auto& [ordering, range] : best) all.add(*ordering, range);
        if (const std::optional<std::uint32_t> shared = all.one()) return shared;

        // The nearest candidates to `target` once OLD's offsets are moved by the shift: in each
        // range, those at the offset just below it and at the first offset not below it.
        const std::int64_t target = entry.offset - shift_;
        std::optional<std::int64_t> nearest;
        const auto distanceTo = [&](std::int64_t offset) {
            return offset > target ? offset - target : target - offset;
        };
        for (const auto& [ordering, range] : best) {
            const std::size_t at = ordering->lowerBound(range, target);
            if (at > range.begin) {
                const std::int64_t d = distanceTo(ordering->at(at - 1).offset);
                if (!nearest || d < *nearest) nearest = d;
            }
            if (at < range.end) {
                const std::int64_t d = distanceTo(ordering->at(at).offset);
                if (!nearest || d < *nearest) nearest = d;
            }
        }
        Agreement closest;
        for (const auto& [ordering, range] : best) {
            if (range.empty()) continue;
            closest.add(*ordering, ordering->atOffset(range, target - *nearest));
            if (*nearest != 0) closest.add(*ordering, ordering->atOffset(range, target + *nearest));
        }
        return closest.one();
    }

    void decide(const Pending& entry, std::uint32_t after, EntryStream& stream) {
        if (const std::optional<std::uint32_t> chosen = chooseByContext(entry, after)) {
            stream.replace(entry.lineBegin, entry.lineEnd, translations_.text(*chosen));
            ++result_.carried;
            return;
        }
        const TextInfo& info = infos_[entry.key];
        result_.ambiguous.push_back(CarryAmbiguity{entry.offsetText, entry.text,
                                                   std::span<const std::string_view>(storage_->distinctTranslations)
                                                       .subspan(info.distinctBegin(), info.distinctCount())});
    }

    std::shared_ptr<Storage> storage_;
    Progress progress_;
    std::size_t readSize_;
    CarryResult result_;
    TextTable texts_;         // the candidates' texts and their neighbours' texts
    TextTable translations_;  // the candidates' translations
    std::vector<TextInfo> infos_;
    std::vector<bool> inNew_;          // whether NEW has the text
    std::vector<Candidate> contexts_;  // the candidates of texts whose translations differ, OLD's order
    std::optional<Ordering> byText_, byBefore_, byAfter_, byBoth_;
    std::uint64_t oldTextLength_ = 0;
    std::uint64_t newTextLength_ = 0;
    std::int64_t withCandidates_ = 0;
    std::vector<std::int64_t> shifts_;
    std::int64_t shift_ = 0;
};

void appendLine(std::string& out, std::string_view text) {
    out.append(text);
    out.append("\r\n");
}

// A comparison text quoted in the report.
std::string quotedText(std::string_view text) { return codePage936ToUtf8(text); }

}  // namespace

CarryResult carryTranslationText(std::string_view oldBytes, std::string_view newBytes, RunHost& host,
                                 std::size_t readSize) {
    MemorySource old(oldBytes, readSize);
    MemorySource fresh(newBytes, readSize);
    Carrier carrier(host, old.size(), fresh.size(), readSize);
    // Reads of memory do not fail, nor do appends to a string.
    carrier.readOld(old);
    carrier.matchNew(fresh);
    std::string text;
    if (carrier.mayCarry()) {
        text.reserve(newBytes.size());
        const Sink sink = [&text](std::string_view bytes) {
            text.append(bytes);
            return true;
        };
        carrier.writeNew(fresh, sink);
    } else {
        text = newBytes;
    }
    carrier.listUnplaced(old);
    CarryResult result = carrier.finish();
    result.text = std::move(text);
    return result;
}

std::string carryReportText(const CarryResult& result) {
    std::string report;
    appendLine(report, "移植的译文: " + std::to_string(result.carried) + " 条");
    appendLine(report, "有歧义、未移植的字串: " + std::to_string(result.ambiguous.size()) + " 条");
    for (const CarryAmbiguity& ambiguity : result.ambiguous) {
        appendLine(report, "    " + std::string(ambiguity.offsetText) + ":" + quotedText(ambiguity.text));
        for (const std::string_view translation : ambiguity.translations)
            appendLine(report, "        候选译文: " + quotedText(translation));
    }
    appendLine(report, "未翻译的新字串: " + std::to_string(result.newTexts) + " 条");
    appendLine(report, "旧版中在新版里找不到位置的译文: " + std::to_string(result.unplaced.size()) + " 条");
    for (const CarryUnplaced& unplaced : result.unplaced)
        appendLine(report, "    " + std::string(unplaced.offsetText) + ":" + quotedText(unplaced.text) + " => " +
                               quotedText(unplaced.translation));
    return report;
}

// The suffix follows the whole name, extension included: new.txt gives new.txt_移植报告.txt.
std::string carryReportPath(std::string_view newPath) { return std::string(newPath) + "_移植报告.txt"; }

namespace {

// The run once NEW is locked and the frame stands: completed within, or the stop for the caller to show.
// A std::bad_alloc leaves it with nothing published.
Result<void> carryWithin(const CarryRequest& request, FileTransaction& files, RunHost& host, RunFrame& frame,
                         CarryOutcome& carry) {
    const std::filesystem::path& newFile = files.target();
    const std::string& oldPath = request.oldPath;
    const std::string& newPath = request.newPath;
    std::optional<InputFile> oldFile = InputFile::open(pathFromUtf8(oldPath));
    if (!oldFile) return RunStop{StopReason::ReadFailed, readFailedMessage(oldPath)};
    std::optional<InputFile> newInput = InputFile::open(newFile);
    if (!newInput) return RunStop{StopReason::ReadFailed, readFailedMessage(newPath)};
    FileSource old(std::move(*oldFile));
    FileSource fresh(std::move(*newInput));
    Carrier carrier(host, old.size(), fresh.size(), std::size_t{1} << 20);
    if (carrier.readOld(old) != PassResult::Done) return RunStop{StopReason::ReadFailed, readFailedMessage(oldPath)};
    if (carrier.matchNew(fresh) != PassResult::Done) return RunStop{StopReason::ReadFailed, readFailedMessage(newPath)};
    const CarryResult& counts = carrier.counts();
    for (const auto& [entries, path] :
         {std::pair{counts.oldEntries, &oldPath}, std::pair{counts.newEntries, &newPath}}) {
        if (entries > 0) continue;
        return RunStop{StopReason::InvalidContent,
                       std::string(invalidComparisonMessage) + "\r\n\r\n“" + *path + "”中没有找到任何条目。"};
    }
    if (counts.oldTranslations == 0)
        return RunStop{
            StopReason::InvalidContent,
            "旧版Varnel对照文件“" + oldPath + "”中没有任何译文，没有可移植的翻译。新版Varnel对照文件未作改动。"};

    // NEW is written as it is read the second time; the file is dropped unpublished when nothing
    // was carried.
    std::optional<StagedFile> rewritten;
    if (carrier.mayCarry()) {
        rewritten = StagedFile::create(newFile);
        if (!rewritten) return RunStop{StopReason::WriteFailed, writeFailedMessage(newPath)};
        const Sink sink = [&rewritten](std::string_view bytes) { return rewritten->write(bytes); };
        const PassResult written = carrier.writeNew(fresh, sink);
        if (written != PassResult::Done)
            return RunStop{
                written == PassResult::ReadFailed ? StopReason::ReadFailed : StopReason::WriteFailed,
                written == PassResult::ReadFailed ? readFailedMessage(newPath) : writeFailedMessage(newPath)};
    }
    // Windows replaces no file that is open, nor links one opened without sharing its deletion.
    fresh.close();
    if (carrier.listUnplaced(old) != PassResult::Done)
        return RunStop{StopReason::ReadFailed, readFailedMessage(oldPath)};
    const CarryResult result = carrier.finish();
    carry.report = carryReportText(result);

    // Everything is complete on the disk before anything is put in place: the backup, the new
    // comparison file and the report; the backup is published first.
    if (result.carried > 0) {
        const std::string backupPath = newPath + ".BAK";
        if (request.backupOriginal) {
            if (Result<void> staged =
                    files.stageCopy(newFile, pathFromUtf8(backupPath),
                                    {StopReason::BackupFailed, backupFailedMessage(backupPath, comparisonUntouched)});
                !staged)
                return staged;
        }
        if (!rewritten->finish()) return RunStop{StopReason::WriteFailed, writeFailedMessage(newPath)};
    } else {
        rewritten.reset();
    }
    if (!request.reportPath.empty() &&
        !writeFileAtomically(pathFromUtf8(request.reportPath), carry.report, StagedFile::Target::Derived))
        return RunStop{StopReason::WriteFailed,
                       writeFailedMessage(request.reportPath) + std::string(comparisonUntouched)};
    if (Result<void> published = files.publish([&rewritten] { return !rewritten || rewritten->publish(); },
                                               {StopReason::WriteFailed, writeFailedMessage(newPath)});
        !published)
        return published;

    std::string message = "移植翻译完毕，共用时： " + frame.elapsedSecondsText() + " 秒！\r\n\r\n移植译文 " +
                          std::to_string(result.carried) + " 条，有歧义 " + std::to_string(result.ambiguous.size()) +
                          " 条，未翻译的新字串 " + std::to_string(result.newTexts) + " 条，旧版中找不到位置的译文 " +
                          std::to_string(result.unplaced.size()) + " 条。";
    if (result.carried == 0) message += "\r\n没有可移植的译文，新版Varnel对照文件未作改动。";
    if (!request.reportPath.empty()) {
        const std::size_t separator = request.reportPath.find_last_of("/\\");
        message += "\r\n详细信息请查看文件: “" +
                   (separator == std::string::npos ? request.reportPath : request.reportPath.substr(separator + 1)) +
                   "”";
    }
    RunOutcome& outcome = carry.outcome;
    outcome = frame.complete(std::move(message));
    outcome.counts.translationsCarried = result.carried;
    outcome.counts.entriesAmbiguous = static_cast<std::int64_t>(result.ambiguous.size());
    outcome.counts.newTextsLeft = result.newTexts;
    outcome.counts.unplacedTexts = static_cast<std::int64_t>(result.unplaced.size());
    return {};
}

}  // namespace

CarryOutcome carryTranslations(const CarryRequest& request, RunHost& host) {
    CarryOutcome carry;
    RunOutcome& outcome = carry.outcome;
    const std::string& oldPath = request.oldPath;
    const std::string& newPath = request.newPath;
    if (oldPath.empty() || newPath.empty()) {
        outcome = stopRun(host, StopReason::MissingChoice, std::string(carryChoicesMissing));
        return carry;
    }
    // Carrying a file into itself would read and replace the same file: never what was meant.
    if (namesSameFile(oldPath, newPath)) {
        outcome = stopRun(host, StopReason::InvalidChoice, std::string(carrySameFileMessage));
        return carry;
    }
    // The report must not take the place of either comparison file.
    if (!request.reportPath.empty() &&
        (namesSameFile(request.reportPath, oldPath) || namesSameFile(request.reportPath, newPath))) {
        outcome = stopRun(host, StopReason::InvalidChoice, std::string(carryReportOnComparisonMessage));
        return carry;
    }
    for (const std::string* path : {&oldPath, &newPath}) {
        if (fileExists(pathFromUtf8(*path))) continue;
        const FileCause cause = readFailureCause(*path);
        outcome = stopRun(
            host, StopReason::FileMissing,
            cause == FileCause::Missing
                ? (path == &oldPath ? "旧版Varnel对照文件“" : "新版Varnel对照文件“") + *path + "”不存在，请重新选择！"
                : fileCauseText(cause, *path) + "请重新选择！");
        return carry;
    }

    // Held to the end: another run rewriting NEW meanwhile would lose one run's work.
    FileTransaction files;
    if (Result<void> locked = files.lockTarget(newPath, StopReason::ReadFailed, comparisonUntouched); !locked) {
        outcome = stopRun(host, locked.stop());
        return carry;
    }

    RunFrame frame(host);
    try {
        if (Result<void> carried = carryWithin(request, files, host, frame, carry); !carried)
            outcome = frame.stop(carried.stop());
    } catch (const std::bad_alloc&) {
        // Whatever was staged is dropped unpublished as the run unwinds.
        carry.report.clear();
        outcome = frame.stop(StopReason::OutOfMemory, std::string(carryOutOfMemoryMessage));
    }
    return carry;
}

}  // namespace varnel
