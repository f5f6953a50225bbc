#pragma once
// A web page inside a window: the skin's news page and the notice page. The page is remote content and
// gets what a browser tab gets and nothing more: no script bridge into the program, no developer tools,
// no download written anywhere, no navigation from a web page to local files; a link that asks for a
// new window opens in the player's default browser. A page that cannot load shows the engine's own
// error page.
//
// The engine is made only after the panel has first been painted, so the window never waits for it;
// until then, and for good when no engine can be made (one log line says why), the panel shows the
// skin background under its rectangle. Window thread only.

#include <wx/longlong.h>
#include <wx/panel.h>

class wxWebView;
class wxWebViewEvent;

class PL_WebBrowserPanel : public wxPanel {
public:
    PL_WebBrowserPanel(wxWindow* parent, wxWindowID id, const wxString& url, const wxPoint& position = wxDefaultPosition,
                       const wxSize& size = wxDefaultSize);

    const wxString& Url() const { return m_url; }
    // The engine, once made (null before, and when it could not be made).
    wxWebView* Engine() const { return m_engine; }
    bool EngineFailed() const { return m_engineFailed; }
    // The page has finished loading, or failed to (the engine then shows its error page).
    bool PageDone() const { return m_pageDone; }
    // Makes the engine now rather than after the first paint.
    void CreateEngine();

private:
    void OnPaint(wxPaintEvent& event);
    void OnNavigating(wxWebViewEvent& event);
    void OnNewWindow(wxWebViewEvent& event);
    void OnError(wxWebViewEvent& event);
    void OnLoaded(wxWebViewEvent& event);

    wxString m_url;
    wxWebView* m_engine = nullptr;
    bool m_engineFailed = false;
    bool m_engineRequested = false;
    bool m_localStart = false;
    bool m_pageDone = false;
    wxLongLong m_loadStart;  // ms, when the page was asked for  // the panel was opened on a local file; only then may it show others
};

// Whether a page may navigate to url: web and blank pages always, local files only for a panel that
// was opened on a local file.
bool PL_WebBrowser_MayNavigate(const wxString& url, bool localStart);
