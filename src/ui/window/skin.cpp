#include "ui/window/skin.h"

#include <wx/log.h>
#include <wx/mstream.h>

#include "archive/file_loaders.h"
#include "base/log.h"
#include "base/message_list.h"
#include "ui/window/skin_button.h"
#include "ui/window/skin_gauge.h"

namespace {

std::unique_ptr<PL_Skin> g_skin;

}  // namespace

bool PL_Skin::ParseFile(const std::string& folder, const std::string& launcherMarker, PL_SkinDocument& result,
                        PL_MessageList& messages) {
    return PL_SkinFile_Parse(folder, launcherMarker, result, messages);
}

bool PL_Skin::Create(const std::string& folder, PL_MessageList& messages, const std::string& launcherMarker) {
    g_skin.reset();
    auto skin = std::make_unique<PL_Skin>();
    PL_SkinDocument document;
    if (!ParseFile(folder, launcherMarker, document, messages)) {
        return false;
    }
    skin->m_backgroundPath = document.backgroundPath;
    skin->m_controls = std::move(document.controls);
    skin->m_background = PL_Skin_LoadBitmap(skin->m_backgroundPath);
    PL_Log(PL_LogLevel::Info, "Skin loaded: %d controls, background %s%s", static_cast<int>(skin->m_controls.size()),
           skin->m_backgroundPath, skin->m_background.IsOk() ? "" : " (missing: the window has no picture)");
    g_skin = std::move(skin);
    return true;
}

PL_Skin* PL_Skin::Instance() { return g_skin.get(); }

void PL_Skin::Destroy() { g_skin.reset(); }

wxImage PL_Skin_LoadImage(const std::string& name) {
    std::string bytes;
    if (!PL_File_LoadFromSfxZip(name, bytes, nullptr) && !PL_File_LoadFromDisk(name, bytes, nullptr)) {
        PL_Log(PL_LogLevel::Info, "Skin image %s not found in the archive or on disk", name);
        return wxImage();
    }
    wxLogNull quiet;  // the decoders' complaints are ours to report, not the player's
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxImage image;
    if (!image.LoadFile(stream, wxBITMAP_TYPE_ANY)) {
        PL_Log(PL_LogLevel::Info, "Skin image %s is not a PNG, ICO or BMP image", name);
        return wxImage();
    }
    return image;
}

wxBitmap PL_Skin_LoadBitmap(const std::string& name) {
    const wxImage image = PL_Skin_LoadImage(name);
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

bool PL_Skin_LoadControlImages(const PL_SkinControlDesc& desc, PL_SkinWindow* window) {
    switch (desc.type) {
        case PL_SKIN_TEXT:
        case PL_SKIN_IFRAME: return true;
        case PL_SKIN_BUTTON: {
            auto* button = static_cast<PL_SkinButton*>(window);
            button->SetImages(PL_Skin_LoadImage(desc.image + "_up.png"), PL_Skin_LoadImage(desc.image + "_on.png"),
                              PL_Skin_LoadImage(desc.image + "_ds.png"), PL_Skin_LoadImage(desc.image + "_dn.png"));
            return true;
        }
        case PL_SKIN_GAUGE:
            static_cast<PL_SkinGauge*>(window)->SetBarImage(PL_Skin_LoadImage(desc.image + ".png"));
            return true;
    }
    return false;
}
