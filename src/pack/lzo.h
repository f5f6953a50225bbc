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

    // How hard the compressor works. Best is LZO1X-999, the library's default for everything it packs
    // once and unpacks often; Fast is LZO1X-1, for objects whose packing time someone waits for. The
    // reader unpacks both.
    enum class ELevel { Best, Fast };

    bool CompressMemory(CLZObject& object, const void* data, std::size_t length, ELevel level = ELevel::Best);
    bool CompressEncryptedMemory(CLZObject& object, const void* data, std::size_t length, const CObjectKey& key);
    // Unpacks stored bytes into the object's buffer; the result is GetSize() bytes at GetBuffer().
    bool Decompress(CLZObject& object, const void* stored, std::size_t storedLength, const CObjectKey* key);

    void* WorkMemory() const { return m_workMemory; }
    // LZO1X-1's work memory, allocated on first use.
    void* FastWorkMemory();

private:
    void* m_workMemory = nullptr;
    void* m_fastWorkMemory = nullptr;
};
