#pragma once
// The loaded skin: the decoded background and the control descriptions, one per process. Loaded once
// at start-up, before the frame exists; deleted by the frame after the workers have stopped. Window
// thread only.

#include <wx/bitmap.h>
#include <wx/image.h>

#include <memory>
#include <string>
#include <vector>

#include "launch/launcher_hand_over.h"
#include "ui/skin/skin_document.h"

class PL_MessageList;
class PL_SkinWindow;

class PL_Skin {
public:
    virtual ~PL_Skin() = default;

    // Replaces the current skin with the one named by folder; on failure no skin exists afterwards.
    // launcherMarker is the default argument of the buttons' programs.
    static bool Create(const std::string& folder, PL_MessageList& messages,
                       const std::string& launcherMarker = kPL_DefaultLauncherMarker);
    static PL_Skin* Instance();
    static void Destroy();
    static bool ParseFile(const std::string& folder, const std::string& launcherMarker, PL_SkinDocument& result,
                          PL_MessageList& messages);

    // A copy of the description at index (callers ask only for indices inside the list).
    PL_SkinControlDesc GetControl(size_t index) const { return m_controls[index]; }
    size_t ControlCount() const { return m_controls.size(); }

    wxBitmap m_background;  // invalid when it could not be loaded
    std::string m_backgroundPath;
    std::vector<PL_SkinControlDesc> m_controls;
};

// Archive first, then disk; decoded from the content (PNG, ICO, BMP), whatever the name says. A missing
// or undecodable image is invalid; the log says which.
wxBitmap PL_Skin_LoadBitmap(const std::string& name);
wxImage PL_Skin_LoadImage(const std::string& name);
// Loads the state images of a button or the bar of a gauge into the window and sizes it to them;
// true for the four known types.
bool PL_Skin_LoadControlImages(const PL_SkinControlDesc& desc, PL_SkinWindow* window);
