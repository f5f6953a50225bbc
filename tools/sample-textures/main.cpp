// swarmfix-sample-textures: writes smooth synthetic pictures as JPEG XR files, for sample games.
//
//   swarmfix-sample-textures <file> <width> <height> opaque|alpha
//
// The picture is a colour ramp (red to the right, green downwards, with alpha rising across it for
// "alpha"), stored losslessly.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "jxr-encode/jxr_encode.h"

int main(int argc, char** argv) {
    const std::string kind = argc == 5 ? argv[4] : "";
    const int width = argc == 5 ? std::atoi(argv[2]) : 0;
    const int height = argc == 5 ? std::atoi(argv[3]) : 0;
    if ((kind != "opaque" && kind != "alpha") || width < 1 || height < 1 || width > 4096 || height > 4096) {
        std::fprintf(stderr, "usage: swarmfix-sample-textures <file> <width> <height> opaque|alpha\n");
        return 2;
    }
    const std::vector<std::uint8_t> jxr = EncodeJxr(MakeGradientImage(width, height, kind == "alpha"));
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(jxr.data()), static_cast<std::streamsize>(jxr.size()));
    if (jxr.empty() || !out) {
        std::fprintf(stderr, "swarmfix-sample-textures: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
