#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "run/run_host.hpp"

namespace varnel {

// The command line's host: messages are kept for the caller, which prints the final one to
// stdout or stderr by outcome; progress is drawn on stderr when it is a terminal.
class ConsoleRunHost final : public RunHost {
public:
    explicit ConsoleRunHost(std::FILE* progressStream = stderr);
    ~ConsoleRunHost() override;

    void showInfoMessage(std::string_view text) override;
    void setProgressMaximum(std::int64_t maximum) override;
    void setProgressPosition(std::int64_t position) override;
    void processEvents() override {}
    void setBusyCursor(bool) override {}
    std::uint64_t tickCount() override;
    bool showsProgress() const override { return drawProgress_; }

    const std::vector<std::string>& messages() const { return messages_; }

private:
    void draw(int permille);
    void clearBar();

    std::FILE* stream_;
    bool drawProgress_;
    std::int64_t maximum_ = 0;
    int drawnPermille_ = -1;
    std::vector<std::string> messages_;
};

}  // namespace varnel
