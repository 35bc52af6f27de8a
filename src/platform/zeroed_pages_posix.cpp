#include <sys/mman.h>

#include <new>

#include "platform/zeroed_pages.hpp"

namespace varnel {

ZeroedPages::ZeroedPages(std::size_t size) : size_(size == 0 ? 1 : size) {
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
    if (size_ <= populateLimit) flags |= MAP_POPULATE;
#endif
    void* const mapped = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    data_ = mapped;
}

ZeroedPages::~ZeroedPages() { ::munmap(data_, size_); }

}  // namespace varnel
