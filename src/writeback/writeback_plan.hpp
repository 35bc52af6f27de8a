#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pe/program_image.hpp"
#include "platform/files.hpp"
#include "run/result.hpp"
#include "run/run_host.hpp"
#include "writeback/overlong_report.hpp"
#include "writeback/translation_rules.hpp"
#include "writeback/undo_copy.hpp"
#include "writeback/writeback_run.hpp"

namespace varnel {

// One translated entry as the planning step placed it.
struct PlannedEntry {
    std::string_view offsetText, originalText, translationText;  // into the comparison text
    std::uint64_t room = 0;                                      // the bytes the place holds for the translation
    std::uint64_t size = 0;                                      // the translation's write form
    bool overlong = false;                                       // did not fit in place
    bool translated = true;                                      // the translation line differs from the text
    bool relocated = false;                                      // moved into the new section
    std::vector<TranslationFinding> findings;
};

// Everything the write-back decides before it writes a file, in memory: the check shows it, the
// write-back writes it. Built in place: the image and the entries point into the loaded files.
struct WriteBackPlan {
    std::optional<LoadedFile> program, comparison;
    ProgramImage image;
    OverlongReport report;
    RunCounts counts;
    // The files as they were when they were read; a later change makes the run's work stale.
    std::optional<UndoOrigin> programRead, comparisonRead;
    std::optional<UndoOrigin> originalRead;  // the backup the original bytes came from, if they did
    // Moving over-long translations into a new section: asked for, usable here, what it did.
    bool relocationAsked = false;
    bool relocationUsable = false;
    std::string relocationRefusal;  // why it could not run, when refusals do not stop the plan
    std::size_t relocated = 0;
    std::size_t referencesRewritten = 0;
    std::size_t uncertainReferences = 0;  // rewritten without a base relocation table to confirm them
    bool certificateRemoved = false;
    std::size_t resourcesRebuilt = 0;  // "资源": resources serialised again with their translations
    bool strongNameCleared = false;    // ".NET": the assembly's strong-name flag no longer claims a signature
    // ASCII and UniCode: translations in menu and dialog templates, padded with spaces and
    // borrowing nothing although the options said otherwise.
    std::size_t templateEntriesSpacePadded = 0;
    std::vector<PlannedEntry> entries;  // the translated entries, when asked for
};

struct PlanRequest {
    bool keepEntries = false;
    // With keepEntries, the untranslated entries too (their size is the original's).
    bool keepUntranslated = false;
    // A relocation that refuses the program is noted in the plan instead of stopping it.
    bool relocationRefusalStops = true;
};

// Whole sentences change the file's length, and length markers would describe the string at its
// old place: neither goes with moving strings.
bool relocationUsable(const WriteBackOptions& options);

// Reads the program and the comparison file, verifies every selected entry against the program
// and fits its translation into `plan.image`, moving over-long ones when asked; stops on the
// first entry that does not verify, and with `strict` on the first that has an error.
Result<void> planWriteBack(const WriteBackOptions& options, const std::filesystem::path& programFile,
                           bool programLocked, RunHost& host, const PlanRequest& request, WriteBackPlan& plan);

}  // namespace varnel
