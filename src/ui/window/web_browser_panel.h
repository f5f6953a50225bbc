#pragma once
// A web page inside a window: the skin's news page and the notice page. The page is remote content and
// gets what a browser tab gets and nothing more: no script bridge into the program, no developer tools,
// no download written anywhere, no navigation from a web page to local files; a link that asks for a
// new window opens in the player's default browser. A page that cannot load shows the engine's own
// error page.
//
// The engine (a module loaded at run time, web_engine_module.h) is made only after the panel has first
// been painted, so the window never waits for it; until then, and for good when no engine can be made
// (one log line says why), the panel shows the skin background under its rectangle. Window thread only.

#include <wx/longlong.h>
#include <wx/panel.h>

#include "ui/window/web_engine_module.h"

class PL_WebBrowserPanel : public wxPanel {
public:
    PL_WebBrowserPanel(wxWindow* parent, wxWindowID id, const wxString& url,
                       const wxPoint& position = wxDefaultPosition, const wxSize& size = wxDefaultSize);
    ~PL_WebBrowserPanel() override;

    // The page has finished loading, or failed to (the engine then shows its error page).
    bool PageDone() const { return m_pageDone; }
    // Makes the engine now rather than after the first paint.
    void CreateEngine();

private:
    void OnPaint(wxPaintEvent& event);
    static void Log(void* owner, const char* line);
    static void PageFinished(void* owner, const char* url, bool loaded);

    wxString m_url;
    wxWindow* m_engine = nullptr;
    bool m_engineFailed = false;
    bool m_engineRequested = false;
    bool m_pageDone = false;
    wxLongLong m_loadStart;  // ms, when the page was asked for
    PL_WebEngineHost m_host;
};

// The module's entry point, loaded on first use; null (with the reason in why) when it cannot be.
PL_WebEngineCreateFunction PL_WebEngine_Load(std::string& why);
