#include <sys/mman.h>

#include <cstdint>
#include <new>

#include "platform/zeroed_pages.hpp"

namespace varnel {
namespace {

constexpr std::size_t hugePageSize = std::size_t{2} << 20;

std::size_t roundUp(std::size_t size, std::size_t unit) { return (size + unit - 1) / unit * unit; }

}  // namespace

ZeroedPages::ZeroedPages(std::size_t size) : size_(size == 0 ? 1 : size) {
    const bool populate = size_ <= populateLimit;
    // Blocks of half a huge page or more, mapped at once, ask for huge pages: one page-table
    // entry and one fault where small pages take 512.
    const bool huge = populate && size_ >= hugePageSize / 2;
    const std::size_t usable = huge ? roundUp(size_, hugePageSize) : size_;
    mappedSize_ = huge ? usable + hugePageSize : usable;  // room to start on a huge page's edge
    int flags = MAP_PRIVATE | MAP_ANONYMOUS;
#ifdef MAP_POPULATE
    if (populate && !huge) flags |= MAP_POPULATE;
#endif
    void* const mapped = ::mmap(nullptr, mappedSize_, PROT_READ | PROT_WRITE, flags, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    mapped_ = mapped;
    data_ = mapped;
    if (!huge) return;
    const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(mapped) % hugePageSize;
    data_ = static_cast<char*>(mapped) + (misalignment == 0 ? 0 : hugePageSize - misalignment);
#ifdef MADV_HUGEPAGE
    ::madvise(data_, usable, MADV_HUGEPAGE);  // a hint: small pages are used where it is refused
#endif
#ifdef MADV_POPULATE_WRITE
    ::madvise(data_, usable, MADV_POPULATE_WRITE);  // older systems map the pages on first touch
#endif
}

ZeroedPages::~ZeroedPages() { ::munmap(mapped_, mappedSize_); }

}  // namespace varnel
