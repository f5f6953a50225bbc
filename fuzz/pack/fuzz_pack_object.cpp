// Fuzzes compressed-object unpacking. The first input byte picks no key, the entry key or a wrong key; the
// rest is the stored object.
#include <cstddef>
#include <cstdint>
#include <string>

#include "pack/lzo.h"
#include "pack/memory_text_file_loader.h"
#include "pack/pack_keys.h"
#include "pack/pack_log.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        PackLog_SetSink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    if (size == 0) {
        return 0;
    }
    const CPackKeys keys = CPackKeys::Defaults();
    CObjectKey wrong = keys.entryKey;
    wrong[3] ^= 0x10;
    const CObjectKey* key = nullptr;
    switch (data[0] % 3) {
        case 1: key = &keys.entryKey; break;
        case 2: key = &wrong; break;
        default: break;
    }
    CLZObject object;
    if (CLZO::Instance().Decompress(object, data + 1, size - 1, key)) {
        // The unpacked bytes are the object's; splitting them into lines reads every one of them.
        CMemoryTextFileLoader lines;
        lines.Bind(object.GetSize(), object.GetBuffer());
    }
    return 0;
}
