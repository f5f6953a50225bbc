#pragma once
// Looking at a private X display the way a player would: screenshots of the screen (kept as PNG files
// for inspection), the windows on it by title, their place and their shape.

#include <cstdint>
#include <string>
#include <vector>

struct PL_TestImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row

    std::uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool Valid() const { return width > 0 && height > 0; }
    // 8-bit RGB PNG.
    bool WritePng(const std::string& path) const;
    // The part inside the rectangle.
    PL_TestImage Crop(int x, int y, int w, int h) const;
};

// Reads a PNG written by any tool (8-bit RGB or RGBA, not interlaced): enough for skin images.
bool PL_TestImage_ReadPng(const std::string& path, PL_TestImage& image, std::vector<std::uint8_t>* alpha = nullptr);

struct PL_TestWindow {
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;  // on the screen
    bool viewable = false;
};

class PL_TestScreen {
public:
    explicit PL_TestScreen(const std::string& display);
    ~PL_TestScreen();
    PL_TestScreen(const PL_TestScreen&) = delete;
    PL_TestScreen& operator=(const PL_TestScreen&) = delete;

    bool Open() const { return m_display != nullptr; }
    PL_TestImage Capture();
    // One pixel of the screen (0xRRGGBB); cheap enough to poll.
    std::uint32_t PixelAt(int x, int y);
    int Width();
    int Height();
    // A top-level window whose title is exactly title (viewable ones first).
    bool FindWindow(const std::string& title, PL_TestWindow& window);
    // Whether a point (relative to the window) lies inside the window's bounding shape.
    bool ShapeContains(const PL_TestWindow& window, int x, int y);

private:
    void* m_display = nullptr;
};
