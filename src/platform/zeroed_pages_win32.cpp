#include <windows.h>

#include <new>

#include "platform/zeroed_pages.hpp"

namespace varnel {

// Committed pages come zero-filled; Windows maps them on first touch.
ZeroedPages::ZeroedPages(std::size_t size) : size_(size == 0 ? 1 : size) {
    data_ = VirtualAlloc(nullptr, size_, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (!data_) throw std::bad_alloc();
}

ZeroedPages::~ZeroedPages() { VirtualFree(data_, 0, MEM_RELEASE); }

}  // namespace varnel
