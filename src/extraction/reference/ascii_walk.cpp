#include "extraction/reference/ascii_walk.hpp"

#include <cstdint>
#include <string>

#include "extraction/qualification.hpp"

namespace varnel::reference {

void walkAsciiAll(std::string_view file, const ExtractionOptions& options, EntryBuffer& entries) {
    std::size_t segmentStart = 0;
    for (std::size_t zero = file.find('\0'); zero != std::string_view::npos; zero = file.find('\0', segmentStart)) {
        std::string segment(file.substr(segmentStart, zero - segmentStart));
        std::size_t run = 0;
        for (std::size_t p = 0; p < segment.size(); ++p) {
            const auto c = static_cast<unsigned char>(segment[p]);
            if (isPrintableAscii(c)) {
                ++run;
            } else if (options.textScope == TextScope::Mixed && c > 0x80 && p + 1 < segment.size() &&
                       isDoubleByteChar(c, static_cast<unsigned char>(segment[p + 1]), options.multiByteClass)) {
                run += 2;
                if (segment[++p] == 0x5C) segment[p] = protectedTrailByte;
            } else {
                run = 0;
            }
        }
        if (run > 0) {
            const std::size_t start = segment.size() - run;
            emitComparisonEntry(entries, segmentStart + start, std::string_view(segment).substr(start), options);
        }
        segmentStart = zero + 1;
    }
}

}  // namespace varnel::reference
