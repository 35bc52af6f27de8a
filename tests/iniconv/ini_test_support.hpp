#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/recording_run_host.hpp"

namespace varnel::testing {

// Records like RecordingRunHost, and also where the progress bar stood when the message appeared.
class MessageMomentHost final : public RunHost {
public:
    void showInfoMessage(std::string_view text) override {
        positionAtMessage = record.progressPosition;
        record.showInfoMessage(text);
    }
    void setProgressMaximum(std::int64_t maximum) override { record.setProgressMaximum(maximum); }
    void setProgressPosition(std::int64_t position) override { record.setProgressPosition(position); }
    void processEvents() override { record.processEvents(); }
    void setBusyCursor(bool busy) override { record.setBusyCursor(busy); }
    std::uint64_t tickCount() override { return record.tickCount(); }
    bool showsProgress() const override { return barSeen; }

    RecordingRunHost record;
    bool barSeen = true;
    std::int64_t positionAtMessage = -1;
};

// A comparison text of some megabytes that the conversions read in several chunks: entries with
// leading zeros, prefixed lines, GBK bytes, bare LF breaks, lone CRs, CR LF split over a chunk
// edge somewhere, and a few lines longer than a chunk.
inline std::string largeComparisonText(std::uint32_t seed) {
    const auto random = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    const std::string_view texts[] = {"Open", "Save as...", "12:30", "\xd6\xd0\xce\xc4", "a=b:c", "", "x\ry"};
    std::string text = "header\r\n";
    std::uint64_t offset = 4096;
    for (int entry = 0; text.size() < (std::size_t{5} << 20); ++entry) {
        std::string line = std::to_string(offset);
        if (random() % 17 == 0) line = "00" + line;
        std::string body(texts[random() % std::size(texts)]);
        if (entry % 9000 == 4500) body = std::string((std::size_t{1} << 20) + random() % 5000, 'L');
        const std::string_view breakText = random() % 13 == 0 ? "\n" : "\r\n";
        text += std::string(breakText) + line + ":" + body + std::string(breakText) + body + std::string(breakText);
        offset += 1 + random() % 40;
    }
    return text + "5:last line without a break";
}

// `iniText` with some values translated, a few entries dropped, doubled or moved, and two values
// longer than a chunk.
inline std::string largeTranslatedIni(std::string_view iniText, std::uint32_t seed) {
    const auto random = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    std::string ini = "[Strings]\r\n";
    std::string moved;
    int longValues = 0;
    for (std::size_t start = 0; start < iniText.size();) {
        const std::size_t end = iniText.find("\r\n", start);
        const std::string line(iniText.substr(start, end - start));
        start = end + 2;
        const std::uint32_t pick = random() % 100;
        if (pick < 3) continue;
        if (pick < 5) {
            moved = line;
            continue;
        }
        if (pick < 40) {
            ini += line.substr(0, line.find('=')) + "=译" + line.substr(line.find('=') + 1) + "\r\n";
        } else {
            ini += line + "\r\n";
        }
        if (pick == 40) ini += line + "2\r\n";                  // the same key again
        if (pick == 41 && !moved.empty()) ini += moved + "\n";  // an entry out of order
        if (pick == 42 && longValues++ < 2)
            ini += line.substr(0, line.find('=')) + "=" + std::string((std::size_t{1} << 20) + 77, 'V') + "\r\n";
    }
    return ini;
}

}  // namespace varnel::testing
