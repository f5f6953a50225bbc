#include "support/x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <zlib.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

void put32(std::string& s, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

void chunk(std::string& out, const char* kind, const std::string& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = std::string(kind, 4) + data;
    out += body;
    put32(out, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

std::uint32_t get32(const std::string& s, size_t at) {
    return (std::uint32_t(std::uint8_t(s[at])) << 24) | (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
           (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

int paeth(int a, int b, int c) {
    const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

Display* dpy(void* d) { return static_cast<Display*>(d); }

// Other processes' windows may vanish between listing them and asking about them. While one of these
// guards lives, such a request fails with a false status instead of ending the test process through
// Xlib's default error handler.
class VanishedWindowsAreNoError {
public:
    explicit VanishedWindowsAreNoError(Display* display) : m_display(display), m_previous(XSetErrorHandler(&Ignore)) {}
    ~VanishedWindowsAreNoError() {
        XSync(m_display, False);
        XSetErrorHandler(m_previous);
    }
    VanishedWindowsAreNoError(const VanishedWindowsAreNoError&) = delete;
    VanishedWindowsAreNoError& operator=(const VanishedWindowsAreNoError&) = delete;

private:
    static int Ignore(Display*, XErrorEvent*) { return 0; }
    Display* m_display;
    XErrorHandler m_previous;
};

}  // namespace

bool PL_TestImage::WritePng(const std::string& path) const {
    std::string raw;
    raw.reserve(static_cast<size_t>(height) * (width * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw += '\0';
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = At(x, y);
            raw += static_cast<char>(p >> 16);
            raw += static_cast<char>((p >> 8) & 0xFF);
            raw += static_cast<char>(p & 0xFF);
        }
    }
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 6);
    packed.resize(size);
    std::string header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    header += std::string("\x08\x02\x00\x00\x00", 5);
    std::string out = "\x89PNG\r\n\x1a\n";
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", "");
    std::ofstream file(path, std::ios::binary);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

PL_TestImage PL_TestImage::Crop(int x, int y, int w, int h) const {
    PL_TestImage part;
    part.width = w;
    part.height = h;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) part.pixels.push_back(At(x + i, y + j));
    return part;
}

bool PL_TestImage_ReadPng(const std::string& path, PL_TestImage& image, std::vector<std::uint8_t>* alpha) {
    std::ifstream file(path, std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(file)), {});
    if (s.size() < 33 || s.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
    std::string idat;
    int width = 0, height = 0, type = 0;
    for (size_t at = 8; at + 12 <= s.size();) {
        const std::uint32_t length = get32(s, at);
        const std::string kind = s.substr(at + 4, 4);
        if (at + 12 + length > s.size()) return false;
        if (kind == "IHDR") {
            width = static_cast<int>(get32(s, at + 8));
            height = static_cast<int>(get32(s, at + 12));
            type = std::uint8_t(s[at + 17]);
            if (std::uint8_t(s[at + 16]) != 8 || (type != 2 && type != 6) || s[at + 20] != 0) return false;
        } else if (kind == "IDAT") {
            idat += s.substr(at + 8, length);
        }
        at += 12 + length;
    }
    const int channels = type == 6 ? 4 : 3;
    const size_t stride = static_cast<size_t>(width) * channels;
    std::string raw((stride + 1) * height, '\0');
    uLongf size = static_cast<uLongf>(raw.size());
    if (uncompress(reinterpret_cast<Bytef*>(raw.data()), &size, reinterpret_cast<const Bytef*>(idat.data()),
                   static_cast<uLong>(idat.size())) != Z_OK) {
        return false;
    }
    std::vector<std::uint8_t> rows(stride * height), previous(stride, 0);
    for (int y = 0; y < height; ++y) {
        const int filter = std::uint8_t(raw[y * (stride + 1)]);
        std::uint8_t* row = &rows[y * stride];
        for (size_t i = 0; i < stride; ++i) {
            const int v = std::uint8_t(raw[y * (stride + 1) + 1 + i]);
            const int a = i >= size_t(channels) ? row[i - channels] : 0;
            const int b = previous[i];
            const int c = i >= size_t(channels) ? previous[i - channels] : 0;
            const int predicted = filter == 1   ? a
                                  : filter == 2 ? b
                                  : filter == 3 ? (a + b) / 2
                                  : filter == 4 ? paeth(a, b, c)
                                                : 0;
            row[i] = static_cast<std::uint8_t>(v + predicted);
        }
        std::memcpy(previous.data(), row, stride);
    }
    image.width = width;
    image.height = height;
    image.pixels.clear();
    if (alpha) alpha->clear();
    for (int p = 0; p < width * height; ++p) {
        const std::uint8_t* px = &rows[static_cast<size_t>(p) * channels];
        image.pixels.push_back((std::uint32_t(px[0]) << 16) | (std::uint32_t(px[1]) << 8) | px[2]);
        if (alpha) alpha->push_back(channels == 4 ? px[3] : 255);
    }
    return true;
}

PL_TestScreen::PL_TestScreen(const std::string& display) : m_display(XOpenDisplay(display.c_str())) {}

PL_TestScreen::~PL_TestScreen() {
    if (m_display) XCloseDisplay(dpy(m_display));
}

PL_TestImage PL_TestScreen::Capture() {
    PL_TestImage image;
    if (!m_display) return image;
    Display* d = dpy(m_display);
    const Window root = DefaultRootWindow(d);
    XWindowAttributes attributes;
    XGetWindowAttributes(d, root, &attributes);
    XImage* x = XGetImage(d, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!x) return image;
    image.width = attributes.width;
    image.height = attributes.height;
    image.pixels.reserve(static_cast<size_t>(image.width) * image.height);
    for (int y = 0; y < image.height; ++y)
        for (int i = 0; i < image.width; ++i)
            image.pixels.push_back(static_cast<std::uint32_t>(XGetPixel(x, i, y)) & 0xFFFFFF);
    XDestroyImage(x);
    return image;
}

std::uint32_t PL_TestScreen::PixelAt(int x, int y) {
    if (!m_display) return 0;
    Display* d = dpy(m_display);
    XImage* image = XGetImage(d, DefaultRootWindow(d), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0;
    const std::uint32_t pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return pixel;
}

int PL_TestScreen::Width() { return m_display ? DisplayWidth(dpy(m_display), DefaultScreen(dpy(m_display))) : 0; }
int PL_TestScreen::Height() { return m_display ? DisplayHeight(dpy(m_display), DefaultScreen(dpy(m_display))) : 0; }

bool PL_TestScreen::FindWindow(const std::string& title, PL_TestWindow& found) {
    if (!m_display) return false;
    Display* d = dpy(m_display);
    const VanishedWindowsAreNoError guard(d);
    const Window root = DefaultRootWindow(d);
    Window rootReturn, parent, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, root, &rootReturn, &parent, &children, &count)) return false;
    bool any = false;
    for (unsigned i = 0; i < count; ++i) {
        char* name = nullptr;
        if (!XFetchName(d, children[i], &name) || !name) continue;
        const bool match = title == name;
        XFree(name);
        if (!match) continue;
        XWindowAttributes a;
        if (!XGetWindowAttributes(d, children[i], &a)) continue;
        PL_TestWindow w;
        w.id = children[i];
        w.x = a.x;
        w.y = a.y;
        w.width = a.width;
        w.height = a.height;
        w.viewable = a.map_state == IsViewable;
        if (!any || (w.viewable && !found.viewable)) found = w;
        any = true;
    }
    if (children) XFree(children);
    return any;
}

bool PL_TestScreen::ShapeContains(const PL_TestWindow& window, int x, int y) {
    if (!m_display) return false;
    const VanishedWindowsAreNoError guard(dpy(m_display));
    int count = 0, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(dpy(m_display), window.id, ShapeBounding, &count, &ordering);
    bool inside = false;
    for (int i = 0; i < count; ++i) {
        const XRectangle& r = rects[i];
        if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) inside = true;
    }
    if (rects) XFree(rects);
    return inside;
}
