#pragma once
// Page-fault cost decides how fast a large object lands in memory: with 4 KiB pages a 512 MiB object
// takes over 130,000 faults. This asks the kernel to back a large, freshly reserved buffer with huge
// pages instead. It only gives advice: memory is still committed as bytes arrive, and where the
// advice is not supported nothing changes.

#include <cstddef>

void PL_Memory_AdviseLargeBuffer(void* begin, std::size_t bytes);
