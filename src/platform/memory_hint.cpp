#include "platform/memory_hint.h"

#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {
// Below this the fault count is too small to matter.
constexpr std::size_t kWorthAdvising = std::size_t{4} << 20;
}  // namespace

void PL_Memory_AdviseLargeBuffer(void* begin, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (bytes < kWorthAdvising) {
        return;
    }
    // madvise wants page-aligned ranges: advise only the whole pages inside the buffer.
    const auto pageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t alignedFirst = (first + pageSize - 1) & ~(pageSize - 1);
    const std::uintptr_t alignedEnd = (first + bytes) & ~(pageSize - 1);
    if (alignedEnd > alignedFirst) {
        madvise(reinterpret_cast<void*>(alignedFirst), alignedEnd - alignedFirst, MADV_HUGEPAGE);
    }
#else
    (void)begin;
    (void)bytes;
#endif
}
