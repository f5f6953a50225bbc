#include "pack/buffer_pool.h"

#include <mutex>
#include <new>
#include <vector>

namespace {

struct SPool {
    std::mutex mutex;
    std::vector<std::uint8_t*> freeBlocks;
};

// Never destroyed: buffers may still be released by objects that outlive static destruction order.
SPool& Pool() {
    static SPool* pool = new SPool;
    return *pool;
}

}  // namespace

std::uint8_t* CBufferPool::Acquire(std::size_t size) {
    if (size >= kBlockSize) {
        return new (std::nothrow) std::uint8_t[size];
    }
    SPool& pool = Pool();
    {
        std::lock_guard<std::mutex> lock(pool.mutex);
        if (!pool.freeBlocks.empty()) {
            std::uint8_t* block = pool.freeBlocks.back();
            pool.freeBlocks.pop_back();
            return block;
        }
    }
    return new (std::nothrow) std::uint8_t[kBlockSize];
}

void CBufferPool::Release(std::uint8_t* buffer, std::size_t size) {
    if (buffer == nullptr) {
        return;
    }
    if (size >= kBlockSize) {
        delete[] buffer;
        return;
    }
    SPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    pool.freeBlocks.push_back(buffer);
}

std::size_t CBufferPool::FreeBlockCount() {
    SPool& pool = Pool();
    std::lock_guard<std::mutex> lock(pool.mutex);
    return pool.freeBlocks.size();
}
