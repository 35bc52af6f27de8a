#include "extraction/structured_scanners.hpp"

#include <new>
#include <optional>
#include <variant>
#include <vector>

#include "dotnet/user_strings.hpp"
#include "extraction/located_texts.hpp"
#include "pe/pe_headers.hpp"
#include "platform/files.hpp"
#include "resources/resource_description.hpp"
#include "resources/resource_languages.hpp"
#include "resources/resource_texts.hpp"
#include "resources/resource_tree.hpp"
#include "run/messages.hpp"

namespace varnel {
namespace {

RunStop readStop(const ExtractionOptions& options) {
    return {StopReason::ReadFailed,
            fileCauseText(FileCause::ReadError, options.programPath) + std::string(comparisonUntouched)};
}

// The whole program, or the stop that says why it could not be read.
Result<LoadedFile> loadProgram(const ExtractionOptions& options) {
    try {
        std::optional<LoadedFile> file = LoadedFile::open(pathFromUtf8(options.programPath));
        if (!file) return readStop(options);
        return std::move(*file);
    } catch (const std::bad_alloc&) {
        return RunStop{StopReason::OutOfMemory, outOfMemoryReadingMessage(options.programPath)};
    }
}

std::string languageText(std::uint16_t language) { return std::to_string(language); }

}  // namespace

Result<std::string> scanResourceTexts(const ExtractionOptions& options, ComparisonWriter& writer, RunHost& host) {
    Result<LoadedFile> program = loadProgram(options);
    if (!program) return program.stop();
    const std::string_view file = program->bytes();
    const std::optional<PeHeaders> headers = readPeHeaders(file);
    if (!headers) return RunStop{StopReason::UnsupportedFile, std::string(notPeForResourcesMessage)};
    ResourceTreeRead read = readResourceTree(file, *headers);
    if (std::holds_alternative<NoResourceDirectory>(read)) return std::string(noResourcesNote);
    if (const auto* problem = std::get_if<ResourceTreeProblem>(&read))
        return RunStop{StopReason::UnsupportedFile, problem->text + "\r\n\r\n" + std::string(comparisonUntouched)};
    const ResourceTree& tree = std::get<ResourceTree>(read);

    const std::vector<std::size_t> chosen = chosenResources(tree.entries, {options.language, options.allLanguages});
    host.setProgressMaximum(static_cast<std::int64_t>(chosen.size()));
    std::vector<LocatedText> located;
    std::vector<std::string> unreadable;
    for (std::size_t k = 0; k < chosen.size(); ++k) {
        const ResourceEntry& entry = tree.entries[chosen[k]];
        const std::string_view bytes = file.substr(entry.fileOffset, entry.size);
        const std::optional<std::vector<ResourceText>> texts = resourceTexts(entry.type, entry.name, bytes);
        if (!texts) {
            unreadable.push_back(resourceDescription(entry));
            continue;
        }
        located.clear();
        for (const ResourceText& text : *texts)
            located.push_back({entry.fileOffset + text.offset, bytes.substr(text.offset, text.byteLength), text.utf16});
        emitLocatedTexts(located, options, writer);
        host.setProgressPosition(static_cast<std::int64_t>(k + 1));
        host.processEvents();
    }

    std::string note;
    if (options.language && chosen.empty()) {
        note.append("\r\n\r\n程序中没有语言 ")
            .append(languageText(*options.language))
            .append(" 的资源。程序中的语言：");
        for (const std::uint16_t language : resourceLanguages(tree.entries))
            note.append(" ").append(languageText(language));
    }
    if (!unreadable.empty()) {
        note.append("\r\n\r\n").append(std::to_string(unreadable.size())).append(" 个资源格式有误，其中的字串未列入：");
        for (std::size_t k = 0; k < unreadable.size() && k < 10; ++k) note += "\r\n" + unreadable[k];
        if (unreadable.size() > 10) note += "\r\n……";
    }
    return note;
}

Result<std::string> scanDotNetStrings(const ExtractionOptions& options, ComparisonWriter& writer, RunHost& host) {
    Result<LoadedFile> program = loadProgram(options);
    if (!program) return program.stop();
    const std::string_view file = program->bytes();
    const std::optional<PeHeaders> headers = readPeHeaders(file);
    if (!headers) return RunStop{StopReason::UnsupportedFile, std::string(notPeForDotNetMessage)};
    const UserStringReading read = readUserStrings(file, *headers);
    if (std::holds_alternative<NotAnAssembly>(read)) return std::string(notAnAssemblyNote);
    if (const auto* problem = std::get_if<UserStringProblem>(&read))
        return RunStop{StopReason::UnsupportedFile, problem->message + "\r\n\r\n" + std::string(comparisonUntouched)};
    const auto& heap = std::get<UserStringHeap>(read);
    host.setProgressMaximum(1);
    std::vector<LocatedText> located;
    located.reserve(heap.blobs.size());
    for (const UserStringBlob& blob : heap.blobs)
        located.push_back({blob.textOffset, file.substr(blob.textOffset, std::size_t{2} * blob.characterCount), true});
    emitLocatedTexts(located, options, writer);
    host.setProgressPosition(1);
    return std::string();
}

}  // namespace varnel
