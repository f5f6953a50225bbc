#pragma once
// Keeps a read-only file mapping from killing the process when its file shrinks underneath it. Touching
// a mapped page past a file's end raises SIGBUS; the first guard installs a SIGBUS handler that, for an
// address inside a guarded range, puts a page of zeros in its place, marks the range and lets the read go
// on. A SIGBUS anywhere else goes to the handler that was there before (or ends the process as it would
// have).
//
// A reader that guards a range therefore reads zeros where the file was cut off, and must ask Shrank()
// once it is done with the bytes, before it trusts anything it derived from them. Only read-only
// mappings may be guarded: a write into the zero page would be lost without a trace.
//
// The guards live in a fixed table that the signal handler reads without locks; Guard fails when the
// table is full, and the caller then goes on without the guard.

#include <cstddef>

class PL_ShrinkGuard {
public:
    PL_ShrinkGuard() = default;
    ~PL_ShrinkGuard() { Release(); }
    PL_ShrinkGuard(PL_ShrinkGuard&& other) noexcept;
    PL_ShrinkGuard& operator=(PL_ShrinkGuard&& other) noexcept;
    PL_ShrinkGuard(const PL_ShrinkGuard&) = delete;
    PL_ShrinkGuard& operator=(const PL_ShrinkGuard&) = delete;

    // Guards [start, start + length) (page aligned, read-only); false when no guard could be set.
    bool Guard(const void* start, std::size_t length);
    // Ends the guard; call it before the range is unmapped.
    void Release();

    // Whether a page of the range was found cut off from its file since Guard.
    bool Shrank() const;

private:
    int m_slot = -1;
};
