#pragma once

#include <cstdio>
#include <string_view>

namespace varnel {

// Writes UTF-8 text to stdout or stderr. A redirected stream gets the bytes as they are, alike on
// every system; a Windows console window gets the text as UTF-16, since it would read the bytes in
// its own code page.
void writeToStream(std::FILE* stream, std::string_view utf8);

// Whether the stream is a terminal or a console window that a person reads, where a progress bar
// redrawn in place makes sense; never a file, a pipe or the null device.
bool streamIsConsole(std::FILE* stream);

// The Windows program is built for the window subsystem, so that a double-click opens no console
// window; started from a console with arguments, it writes to that console: stdout and stderr,
// where not redirected, are connected to the parent's console. Nothing on other systems.
void useParentConsole();

}  // namespace varnel
