/*
 * Asks glibc to return free heap pages to the system; does nothing elsewhere.
 */
#include "ui/qt/memory_trim.hpp"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace varnel::ui {

void trimMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace varnel::ui
