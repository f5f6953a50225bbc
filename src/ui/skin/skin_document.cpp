#include "ui/skin/skin_document.h"

#include <tinyxml2.h>

#include <cstdlib>

#include "archive/file_loaders.h"
#include "archive/sfx_zip_reader.h"
#include "base/locale_table.h"
#include "base/log.h"
#include "base/message_list.h"
#include "base/text.h"

namespace {

struct TypeName {
    const char* name;
    PL_SkinControlType type;
};
constexpr TypeName kTypes[] = {
    {"text", PL_SKIN_TEXT},
    {"button", PL_SKIN_BUTTON},
    {"gauge", PL_SKIN_GAUGE},
    {"iframe", PL_SKIN_IFRAME},
};

bool typeOf(const char* value, PL_SkinControlType& type) {
    if (!value) return false;
    for (const TypeName& t : kTypes) {
        if (PL_Str_EqualsNoCase(value, t.name)) {
            type = t.type;
            return true;
        }
    }
    return false;
}

// Attribute values are text in the system's character set.
std::string text(const char* value) { return PL_AnsiToUtf8(value); }

int integer(const tinyxml2::XMLElement& e, const char* name) {
    int value = 0;
    if (e.QueryIntAttribute(name, &value) != tinyxml2::XML_SUCCESS) value = 0;
    return value;
}

// enable_on_complete is off for "false" in any capitalisation and for "0".
bool enableRuleOn(const char* value) { return !PL_Str_EqualsNoCase(value, "false") && std::string_view(value) != "0"; }
// italic and bold are off only for the exact text "false".
bool styleRuleOn(const char* value) { return value && std::string_view(value) != "false"; }

void readFont(const tinyxml2::XMLElement& e, PL_SkinFont& font) {
    const char* face = e.Attribute("font");
    const char* size = e.Attribute("fontsize");
    const char* italic = e.Attribute("italic");
    const char* bold = e.Attribute("bold");
    if (!face && !size && !italic && !bold) return;
    font.valid = true;
    if (face) font.faceName = text(face);
    if (size) font.pointSize = std::atoi(size);
    font.italic = styleRuleOn(italic);
    font.bold = styleRuleOn(bold);
}

std::uint32_t readColor(const tinyxml2::XMLElement& e, const char* name, const std::string& id) {
    const char* value = e.Attribute(name);
    if (!value) return 0;
    bool wellFormed = false;
    const std::uint32_t color = PL_SkinColor_Parse(value, &wellFormed);
    if (!wellFormed) {
        PL_Log(PL_LogLevel::Info, "Skin control '%s': %s '%s' is not #RRGGBB; read as 0x%06x (0 keeps the default)", id,
               name, value, color);
    }
    return color;
}

// Builds one description; false when the element is left out.
bool readControl(const tinyxml2::XMLElement& e, const PL_SkinParseContext& context, PL_SkinControlDesc& desc) {
    const char* id = e.Attribute("id");
    if (id) desc.id = text(id);
    if (const char* v = e.Attribute("image")) desc.image = context.basePath + text(v);
    if (const char* v = e.Attribute("text")) desc.text = PL_LocaleTable::Get(text(v));
    if (const char* v = e.Attribute("link_url")) {
        const std::string* override = PL_PatchCfg_Find(context.overrides, desc.id);
        desc.link_url = override ? text(override->c_str()) : PL_LocaleTable::Get(text(v));
    }
    if (const char* v = e.Attribute("exec_path")) desc.exec_path = text(v);
    desc.exec_args = " " + context.launcherMarker;
    if (const char* v = e.Attribute("exec_args")) desc.exec_args = text(v);
    if (const char* v = e.Attribute("sec_key")) desc.sec_key = v;
    desc.x = integer(e, "x");
    desc.y = integer(e, "y");
    desc.width = integer(e, "width");
    desc.height = integer(e, "height");
    readFont(e, desc.font);
    desc.color = readColor(e, "color", desc.id);
    desc.bg_color = readColor(e, "bg_color", desc.id);
    if (const char* v = e.Attribute("enable_on_complete"); v && enableRuleOn(v))
        desc.flags |= PL_SKIN_ENABLE_ON_COMPLETE;

    const char* type = e.Attribute("type");
    if (!typeOf(type, desc.type)) {
        PL_Log(PL_LogLevel::Info, "Skin element <%s> id '%s' skipped: type '%s' is none of text, button, gauge, iframe",
               e.Name(), desc.id, type ? type : "(none)");
        return false;
    }
    if (!id) {
        // Roles and button actions go by id: a control without one could only be a source of surprises.
        PL_Log(PL_LogLevel::Info, "Skin element <%s> of type '%s' skipped: it has no id", e.Name(), type);
        return false;
    }
    return true;
}

void parseFailure(PL_MessageList& messages) {
    messages.AddLine(PL_LocaleTable::Get("XML_PARSING_ERROR"), kPL_MessageError);
}

}  // namespace

std::uint32_t PL_SkinColor_Parse(std::string_view value, bool* wellFormed) {
    std::uint32_t rgb = 0;
    size_t digits = 0;
    for (size_t i = 1; i < value.size(); ++i) {
        const char c = value[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else break;
        rgb = (rgb << 4) | static_cast<std::uint32_t>(d);
        ++digits;
    }
    if (wellFormed) *wellFormed = value.size() == 7 && value[0] == '#' && digits == 6;
    const std::uint32_t red = (rgb >> 16) & 0xFF, green = (rgb >> 8) & 0xFF, blue = rgb & 0xFF;
    return red | (green << 8) | (blue << 16);
}

bool PL_SkinDocument_Parse(std::string_view bytes, const PL_SkinParseContext& context, PL_SkinDocument& result,
                           PL_MessageList& messages) {
    tinyxml2::XMLDocument document;
    if (document.Parse(bytes.data(), bytes.size()) != tinyxml2::XML_SUCCESS) {
        PL_Log(PL_LogLevel::Info, "Skin: %s", document.ErrorStr() ? document.ErrorStr() : "not XML");
        parseFailure(messages);
        return false;
    }
    const tinyxml2::XMLElement* root = document.FirstChildElement();
    const char* background = root ? root->Attribute("background_image") : nullptr;
    if (!background) {
        PL_Log(PL_LogLevel::Info, "Skin: %s", root ? "the root element has no background_image" : "no element");
        parseFailure(messages);
        return false;
    }
    result.backgroundPath = context.basePath + text(background) + ".png";
    result.controls.clear();
    // From the first element named "control" on, every following sibling is a control, whatever its name.
    for (const tinyxml2::XMLElement* e = root->FirstChildElement("control"); e; e = e->NextSiblingElement()) {
        PL_SkinControlDesc desc;
        if (readControl(*e, context, desc)) {
            result.controls.push_back(std::move(desc));
        }
    }
    return true;
}

bool PL_SkinFile_Parse(const std::string& folder, const std::string& launcherMarker, PL_SkinDocument& result,
                       PL_MessageList& messages) {
    PL_SkinParseContext context;
    context.launcherMarker = launcherMarker;
    context.basePath = folder + PL_LocaleTable::Get("/");
    std::string bytes;
    {
        PL_SfxZipReader archive;
        if (archive.Open(PL_File_SfxArchivePath())) {
            const int index = archive.Find(kPL_SkinFileName);
            if (index >= 0 && !archive.ExtractToString(index, bytes)) bytes.clear();
            // With an archive every image is named bare: the archive first, then the program folder.
            context.basePath.clear();
        }
    }
    if (bytes.empty() && !PL_File_LoadFromDisk(context.basePath + kPL_SkinFileName, bytes, nullptr)) {
        bytes.clear();
    }
    if (bytes.empty()) {
        PL_Log(PL_LogLevel::Info, "Skin: no %s in the archive of '%s' nor in '%s'", kPL_SkinFileName,
               PL_File_SfxArchivePath(), context.basePath.empty() ? std::string(".") : context.basePath);
        messages.AddLine(PL_LocaleTable::Get("ERROR_NO_SKIN"), kPL_MessageError);
        return false;
    }
    PL_PatchCfg_Read(context.overrides);
    return PL_SkinDocument_Parse(bytes, context, result, messages);
}
