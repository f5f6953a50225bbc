#pragma once
// One control of the skin as the skin file describes it, and the skin's text model. Plain data, copied
// by value, with no toolkit type in it: the window turns the font and colours into its own types.

#include <cstdint>
#include <string>
#include <vector>

enum PL_SkinControlType : std::int32_t {
    PL_SKIN_TEXT = 0,
    PL_SKIN_BUTTON = 1,
    PL_SKIN_GAUGE = 2,
    PL_SKIN_IFRAME = 3,
};

// The control stays disabled until patching completes.
constexpr std::uint32_t PL_SKIN_ENABLE_ON_COMPLETE = 1u << 0;

// A font the skin asks for. Without any font attribute it is not valid and the control keeps the
// toolkit's font; a valid font changes only what its attributes give.
struct PL_SkinFont {
    bool valid = false;
    std::string faceName;  // empty: the toolkit's face
    int pointSize = 0;     // 0: the toolkit's size
    bool italic = false;
    bool bold = false;

    bool operator==(const PL_SkinFont&) const = default;
};

struct PL_SkinControlDesc {
    PL_SkinControlType type = PL_SKIN_TEXT;
    std::string id;     // well-known names give the control a role in the panel
    std::string image;  // base path + image name, without suffix or extension
    std::string text;   // string-table text of the attribute's key
    std::string link_url;
    std::string exec_path;
    std::string exec_args;  // the launcher marker after a space unless the skin gives its own
    std::string sec_key;    // bytes as written
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;  // a size applies only when width and height are both non-zero
    std::int32_t height = 0;
    std::uint32_t color = 0;     // 0x00BBGGRR; 0 means not given
    std::uint32_t bg_color = 0;  // 0x00BBGGRR; 0 means not given
    std::uint32_t flags = 0;     // PL_SKIN_ENABLE_ON_COMPLETE
    PL_SkinFont font;

    bool EnabledOnComplete() const { return (flags & PL_SKIN_ENABLE_ON_COMPLETE) != 0; }
};

// Red, green and blue of a 0x00BBGGRR colour.
inline std::uint8_t PL_SkinColor_Red(std::uint32_t c) { return static_cast<std::uint8_t>(c & 0xFF); }
inline std::uint8_t PL_SkinColor_Green(std::uint32_t c) { return static_cast<std::uint8_t>((c >> 8) & 0xFF); }
inline std::uint8_t PL_SkinColor_Blue(std::uint32_t c) { return static_cast<std::uint8_t>((c >> 16) & 0xFF); }

// What a skin file says: the background image's path and the controls in document order (a control's
// position is its skin index).
struct PL_SkinDocument {
    std::string backgroundPath;
    std::vector<PL_SkinControlDesc> controls;
};
