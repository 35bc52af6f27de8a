#pragma once

#include <cstdint>
#include <string_view>

#include "platform/recording_run_host.hpp"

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

    RecordingRunHost record;
    std::int64_t positionAtMessage = -1;
};

}  // namespace varnel::testing
