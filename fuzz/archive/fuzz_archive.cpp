// Feeds arbitrary bytes to the appended-archive reader as if they were an executable file.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "archive/sfx_zip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    static const int fd = ::memfd_create("fuzz-archive", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        return 0;
    }
    PL_SfxZipReader reader;
    if (!reader.Open("/proc/self/fd/" + std::to_string(fd))) {
        return 0;
    }
    for (int i = 0; i < reader.GetCount(); ++i) {
        reader.Find(reader.GetName(i));
        std::string out;
        reader.ExtractToString(i, out);
    }
    reader.Find("skin.xml");
    return 0;
}
