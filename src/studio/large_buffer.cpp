#include "studio/large_buffer.hpp"

#include <sys/mman.h>

#include <cstdlib>

namespace studio {
namespace {

constexpr size_t kHugePage = size_t{2} << 20;

size_t whole_huge_pages(size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* allocate_large_buffer(size_t bytes) {
    if (bytes < LARGE_BUFFER_BYTES) {
        void* p = std::malloc(bytes == 0 ? 1 : bytes);
        if (p == nullptr) throw std::bad_alloc();
        return p;
    }
    if (bytes > SIZE_MAX - 2 * kHugePage) throw std::bad_alloc();
    const size_t size = whole_huge_pages(bytes);
    // Map one huge page more than needed and trim both ends to a 2 MiB boundary, so that
    // the kernel can back the whole range with huge pages.
    const size_t mapped = size + kHugePage;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + mapped;
    if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    // Advice only: where huge pages are off, the range is served in small pages.
    (void)madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
}

void release_large_buffer(void* p, size_t bytes) noexcept {
    if (p == nullptr) return;
    if (bytes < LARGE_BUFFER_BYTES) {
        std::free(p);
        return;
    }
    munmap(p, whole_huge_pages(bytes));
}

}  // namespace studio
