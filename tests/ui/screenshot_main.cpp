// swarmfix-screenshot <display> <out.png>: the whole screen of a display, for looking at the window by hand.
#include <cstdio>

#include "support/x_screen.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: swarmfix-screenshot <display> <out.png>\n", stderr);
        return 2;
    }
    PL_TestScreen screen(argv[1]);
    const PL_TestImage image = screen.Capture();
    return image.Valid() && image.WritePng(argv[2]) ? 0 : 1;
}
