/*
 * Collects a command's messages and draws a one-line progress bar over itself with carriage
 * returns. A maximum above zero has to be set before a position shows; the bar is wiped before a
 * message is stored, at position zero and on destruction.
 */
#include "cli/console_run_host.hpp"

#include <cstdio>
#include <string>

#include "platform/console.hpp"
#include "platform/tick_count.hpp"

namespace varnel {

ConsoleRunHost::ConsoleRunHost(std::FILE* progressStream)
    : stream_(progressStream), drawProgress_(streamIsConsole(progressStream)) {}

ConsoleRunHost::~ConsoleRunHost() { clearBar(); }

void ConsoleRunHost::showInfoMessage(std::string_view text) {
    clearBar();
    messages_.emplace_back(text);
}

void ConsoleRunHost::setProgressMaximum(std::int64_t maximum) { maximum_ = maximum; }

void ConsoleRunHost::setProgressPosition(std::int64_t position) {
    if (!drawProgress_ || maximum_ <= 0) return;
    if (position <= 0) {
        clearBar();
        return;
    }
    const std::int64_t clamped = position < maximum_ ? position : maximum_;
    // Tenths of a percent, rounded down: position 1 of 3 gives 333, drawn as 33.3%.
    const int permille = static_cast<int>(clamped * 1000 / maximum_);
    if (permille != drawnPermille_) draw(permille);  // redraw only when the bar visibly moves
}

std::uint64_t ConsoleRunHost::tickCount() { return millisecondTickCount(); }

void ConsoleRunHost::draw(int permille) {
    constexpr int width = 40;
    const int filled = permille * width / 1000;
    char bar[width + 1];
    for (int i = 0; i < width; ++i) bar[i] = i < filled ? '#' : '.';
    bar[width] = '\0';
    char line[96];
    std::snprintf(line, sizeof line, "\r[%s] %3d.%d%%", bar, permille / 10, permille % 10);
    writeToStream(stream_, line);
    drawnPermille_ = permille;
}

void ConsoleRunHost::clearBar() {
    if (drawnPermille_ < 0) return;
    // The drawn line is 49 columns wide, so 60 blanks cover it.
    writeToStream(stream_, "\r" + std::string(60, ' ') + "\r");
    // Back to "nothing drawn", so that the next position draws even at the same permille.
    drawnPermille_ = -1;
}

}  // namespace varnel
