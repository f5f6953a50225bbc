// Feeds arbitrary bytes to the appended-archive reader as if they were an executable file, and checks
// what the reader promises, not only that it survives:
// - a stored file name finds an entry no later than its own, and that entry names a file (not a folder);
//   the same name with the other separator or other ASCII letter case finds the same entry;
// - an entry that reads succeeds with exactly the directory's size, never above the entry limit, and a
//   failed read leaves the caller's text untouched.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "archive/sfx_zip_reader.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

bool namesFile(std::string_view name) { return !name.empty() && name.back() != '/' && name.back() != '\\'; }

std::string otherSpelling(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c == '/') c = '\\';
        else if (c == '\\') c = '/';
        else if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

void checkRead(PL_SfxZipReader& reader, int index) {
    const std::uint32_t size = reader.GetSize(index);
    std::string out = "untouched";
    if (reader.ExtractToString(index, out)) {
        check(out.size() == size && size <= kPL_ArchiveMaxEntryBytes);
    } else {
        check(out == "untouched");
    }
    // Extract writes into exactly GetSize bytes; the sanitizers see any write beyond them.
    if (size <= (1u << 20)) {
        const std::unique_ptr<unsigned char[]> buffer(new unsigned char[size]);
        reader.Extract(index, buffer.get());
    }
}

}  // namespace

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
        const std::string_view name = reader.GetName(i);
        const int found = reader.Find(name);
        if (namesFile(name)) {
            check(found >= 0 && found <= i && namesFile(reader.GetName(found)));
            check(reader.Find(otherSpelling(name)) == found);
        }
        checkRead(reader, i);
    }
    reader.Find("skin.xml");
    return 0;
}
