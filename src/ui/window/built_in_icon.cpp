#include "ui/window/built_in_icon.h"

#include <wx/bitmap.h>
#include <wx/image.h>

wxIcon PL_BuiltInIcon() {
    // A blue disc with a lighter ring, on transparency.
    constexpr int size = 32;
    wxImage image(size, size);
    image.InitAlpha();
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int dx = 2 * x - (size - 1), dy = 2 * y - (size - 1);
            const int d2 = dx * dx + dy * dy;
            const bool ring = d2 > 22 * 22 && d2 <= 31 * 31;
            const bool disc = d2 <= 22 * 22;
            image.SetRGB(x, y, ring ? 150 : 50, ring ? 200 : 110, ring ? 255 : 200);
            image.SetAlpha(x, y, ring || disc ? 255 : 0);
        }
    }
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(image));
    return icon;
}
