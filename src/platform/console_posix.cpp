/*
 * Passes bytes on unchanged and flushes after every write, so output appears at once and in call
 * order.
 */
#include <unistd.h>

#include "platform/console.hpp"

namespace varnel {

void writeToStream(std::FILE* stream, std::string_view utf8) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

bool streamIsConsole(std::FILE* stream) { return stream && ::isatty(::fileno(stream)) != 0; }

void useParentConsole() {}

}  // namespace varnel
