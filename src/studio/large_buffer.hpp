// Buffers of whole frames and their PNG rows. Two costs dominate a one-shot render: the
// fault on the first touch of every fresh 4 KiB page, and zero-filling memory that is
// then overwritten byte by byte. Large allocations therefore come from whole 2 MiB
// aligned mappings that ask for transparent huge pages, and elements are never
// value-initialized: every byte is written by its producer before anyone reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace studio {

// At and above this size an allocation is a huge-page mapping of its own.
inline constexpr size_t LARGE_BUFFER_BYTES = size_t{2} << 20;

// Memory for `bytes` bytes (uninitialized); throws std::bad_alloc when none is had.
void* allocate_large_buffer(size_t bytes);
void release_large_buffer(void* p, size_t bytes) noexcept;

template <typename T>
struct LargeBufferAllocator {
    using value_type = T;

    LargeBufferAllocator() = default;
    template <typename U>
    LargeBufferAllocator(const LargeBufferAllocator<U>&) noexcept {}

    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(allocate_large_buffer(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept { release_large_buffer(p, n * sizeof(T)); }

    // Default-initialization: a resize leaves the new elements as they come.
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <typename U>
    bool operator==(const LargeBufferAllocator<U>&) const noexcept {
        return true;
    }
};

// The bytes of a frame's pixels (or of any frame-sized work buffer).
using PixelBytes = std::vector<uint8_t, LargeBufferAllocator<uint8_t>>;

}  // namespace studio
