#pragma once
// Reading the skin file "skin.xml" into a PL_SkinDocument. No toolkit is needed: images are decoded
// later, by the window. A control that cannot be understood (unknown or missing type, no id) is left
// out and the log says so; what can be read is kept.

#include <string>
#include <string_view>

#include "ui/skin/patch_cfg.h"
#include "ui/skin/skin_control_desc.h"

class PL_MessageList;

constexpr const char* kPL_SkinFileName = "skin.xml";

struct PL_SkinParseContext {
    // Put in front of every image name: the skin folder and "/" without an archive, empty with one.
    std::string basePath;
    // The argument that tells a program started from the skin that this launcher started it; the
    // default of every control's exec_args is a space and this marker.
    std::string launcherMarker;
    // link_url overrides by control id.
    PL_PatchCfgList overrides;
};

// Parses the skin text. Fails with the string-table text of XML_PARSING_ERROR (one level-2 line) when
// the text is not well-formed XML, has no element, or its root has no background_image.
bool PL_SkinDocument_Parse(std::string_view text, const PL_SkinParseContext& context, PL_SkinDocument& result,
                           PL_MessageList& messages);

// Finds and parses the skin: "skin.xml" in the executable's archive, whose images are then named bare;
// otherwise folder + "/" + "skin.xml" on disk. Reads "patch.cfg" for the overrides. Fails with the text
// of ERROR_NO_SKIN when neither place has the file.
bool PL_SkinFile_Parse(const std::string& folder, const std::string& launcherMarker, PL_SkinDocument& result,
                       PL_MessageList& messages);

// "#RRGGBB" as 0x00BBGGRR: the first character is skipped and hexadecimal digits are read up to the
// first other character. wellFormed says whether the text was exactly "#" and six digits.
std::uint32_t PL_SkinColor_Parse(std::string_view text, bool* wellFormed = nullptr);
