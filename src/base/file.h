#pragma once
// The small polymorphic file interface: 32-bit positions and sizes, output arguments optional.

#include <cstdint>

class PL_File {
public:
    enum Origin { kFromStart = 0, kFromCurrent = 1 };

    virtual bool Seek(std::uint32_t position, int origin, std::uint32_t* newPosition) = 0;
    virtual bool Write(const void* buffer, std::uint32_t count, std::uint32_t* written) = 0;
    virtual bool Read(void* buffer, std::uint32_t count, std::uint32_t* read) = 0;
    virtual std::uint32_t GetSize() = 0;
    virtual ~PL_File() = default;
};
