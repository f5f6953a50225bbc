#pragma once

#include <cstddef>

#include "pack/lz_object.h"
#include "pack/object_key.h"
#include "pack/singleton.h"

// The process-wide LZO engine: owns the LZO1X-999 work memory and builds or unpacks compressed objects.
// When LZO cannot be initialised or the work memory cannot be had, the engine still exists and every
// build fails in the compressor.
class CLZO : public CSingleton<CLZO> {
public:
    CLZO();
    ~CLZO() override;

    bool CompressMemory(CLZObject& object, const void* data, std::size_t length);
    bool CompressEncryptedMemory(CLZObject& object, const void* data, std::size_t length, const CObjectKey& key);
    // Unpacks stored bytes into the object's buffer; the result is GetSize() bytes at GetBuffer().
    bool Decompress(CLZObject& object, const void* stored, std::size_t storedLength, const CObjectKey* key);

    void* WorkMemory() const { return m_workMemory; }

private:
    void* m_workMemory = nullptr;
};
