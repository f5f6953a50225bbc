#pragma once

#include <cstddef>
#include <cstdint>

// Object buffers below 64 KiB come from a process-wide free list of 64 KiB blocks, so that unpacking many
// small files does not churn the allocator; larger buffers are allocated and freed exactly. The pool never
// shrinks. Release must be given the size that Acquire was given.
class CBufferPool {
public:
    static constexpr std::size_t kBlockSize = 65536;

    static std::uint8_t* Acquire(std::size_t size);
    static void Release(std::uint8_t* buffer, std::size_t size);
    static std::size_t FreeBlockCount();
};
