#pragma once
// A memory mapping of a byte range of an open file. The view starts at a multiple of the granularity
// the caller gives (a multiple of the page size); Data() points at the asked offset inside it.

#include <cstddef>
#include <cstdint>

#include "platform/file_handle.h"
#include "platform/shrink_guard.h"

enum class PL_MapAccess {
    ReadRandom,      // pages come in as they are touched
    ReadPrefault,    // pages are brought in with the mapping (the range is read whole right away)
    ReadSequential,  // prefaulted, and the system reads ahead for one pass
    ReadWrite,       // shared writable mapping; writes reach the file
};

class PL_FileView {
public:
    PL_FileView() = default;
    ~PL_FileView();
    PL_FileView(PL_FileView&& other) noexcept;
    PL_FileView& operator=(PL_FileView&& other) noexcept;
    PL_FileView(const PL_FileView&) = delete;
    PL_FileView& operator=(const PL_FileView&) = delete;

    // Maps [offset, offset + length). An empty range cannot be mapped (EINVAL); a range past the end of
    // the file is refused, since touching it would raise SIGBUS.
    bool Map(const PL_FileHandle& file, std::uint64_t offset, std::size_t length, std::size_t granularity,
             PL_MapAccess access);
    void Unmap();

    bool IsMapped() const { return m_view != nullptr; }
    const std::uint8_t* Data() const { return m_data; }
    std::uint8_t* MutableData() const { return m_writable ? m_data : nullptr; }
    std::size_t Size() const { return m_size; }
    // Distance of Data() from the start of the view.
    std::size_t Lead() const { return m_lead; }
    // Writes a writable view's changes to the file.
    bool Flush();

    // For a read-only view: pages that another process cuts off the file while it is mapped read as
    // zeros instead of ending the process with SIGBUS, and Shrank() tells. A cut inside the last page
    // reads as zeros without being noticed, so a reader also compares the file's size once done. False
    // when the view is writable or no guard could be set (the view then works unguarded).
    bool GuardAgainstShrinking();
    bool Shrank() const { return m_guard.Shrank(); }
    // The errno of the last failed Map or Flush.
    int LastError() const { return m_lastError; }

    static std::size_t PageSize();

private:
    void* m_view = nullptr;
    std::size_t m_viewLength = 0;
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_lead = 0;
    bool m_writable = false;
    int m_lastError = 0;
    PL_ShrinkGuard m_guard;
};
