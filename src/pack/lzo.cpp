#include "pack/lzo.h"

#include <lzo/lzo1x.h>

#include <cstdlib>

#include "pack/pack_log.h"

CLZO::CLZO() {
    if (lzo_init() != LZO_E_OK) {
        log_message("LZO: cannot initialize");
        return;
    }
    m_workMemory = std::malloc(LZO1X_999_MEM_COMPRESS);
    if (m_workMemory == nullptr) {
        log_message("LZO: cannot alloc memory");
    }
}

CLZO::~CLZO() {
    std::free(m_workMemory);
    std::free(m_fastWorkMemory);
}

void* CLZO::FastWorkMemory() {
    if (m_fastWorkMemory == nullptr) {
        m_fastWorkMemory = std::malloc(LZO1X_1_MEM_COMPRESS);
    }
    return m_fastWorkMemory;
}

bool CLZO::CompressMemory(CLZObject& object, const void* data, std::size_t length, ELevel level) {
    return object.BeginCompress(data, length) && object.Compress(level == ELevel::Fast);
}

bool CLZO::CompressEncryptedMemory(CLZObject& object, const void* data, std::size_t length, const CObjectKey& key) {
    return CompressMemory(object, data, length) && object.Encrypt(key);
}

bool CLZO::Decompress(CLZObject& object, const void* stored, std::size_t storedLength, const CObjectKey* key) {
    return object.BeginDecompress(stored, storedLength) && object.Decompress(key);
}
