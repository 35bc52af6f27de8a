#include "extraction/structured_scanners.hpp"

namespace varnel {

Result<std::string> scanResourceTexts(const ExtractionOptions&, ComparisonWriter&, RunHost&) {
    return RunStop{StopReason::UnsupportedFile, "资源字串尚不可用。"};
}

Result<std::string> scanDotNetStrings(const ExtractionOptions&, ComparisonWriter&, RunHost&) {
    return RunStop{StopReason::UnsupportedFile, ".NET字串尚不可用。"};
}

}  // namespace varnel
