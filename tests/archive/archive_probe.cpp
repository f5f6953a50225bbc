// Prints the bytes that the loaders give for argv[1] from this executable's own appended archive.
#include <cstdio>
#include <string>

#include "archive/file_loaders.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string bytes;
    if (!PL_File_LoadFromSfxZip(argv[1], bytes, nullptr)) return 1;
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
    return 0;
}
