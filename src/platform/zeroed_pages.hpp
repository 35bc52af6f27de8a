#pragma once

#include <cstddef>

namespace varnel {

// Zero-filled memory straight from the system, for tables and buffers written all over. Up to
// `populateLimit` bytes its pages are mapped at once where the system allows it (Linux), from
// half a huge page on in huge pages; larger blocks stay lazy, so that a sparse one costs only the
// pages it uses.
class ZeroedPages {
public:
    static constexpr std::size_t populateLimit = std::size_t{64} << 20;

    // Throws std::bad_alloc when the system has no memory to give.
    explicit ZeroedPages(std::size_t size);
    ~ZeroedPages();
    ZeroedPages(const ZeroedPages&) = delete;
    ZeroedPages& operator=(const ZeroedPages&) = delete;

    void* data() const { return data_; }

private:
    void* data_ = nullptr;
    std::size_t size_;
    void* mapped_ = nullptr;  // where the mapping starts: data_ may lie further in, on a page's edge
    std::size_t mappedSize_ = 0;
};

}  // namespace varnel
