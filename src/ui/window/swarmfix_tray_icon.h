#pragma once
// The tray icon: made with the frame and given its icon. Its menu (bandwidth limits, show, exit)
// builds on this class.

#include <wx/taskbar.h>

class PL_SwarmfixTaskBarIcon : public wxTaskBarIcon {
public:
    PL_SwarmfixTaskBarIcon() = default;
};
