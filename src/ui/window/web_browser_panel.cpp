#include "ui/window/web_browser_panel.h"

#include <wx/dcbuffer.h>
#include <wx/sizer.h>
#include <wx/time.h>
#include <wx/utils.h>
#include <wx/webview.h>

#include "base/log.h"
#include "ui/window/skin.h"
#include "ui/window/web_engine_guard.h"

namespace {

std::string utf8(const wxString& text) { return std::string(text.utf8_str()); }

wxString schemeOf(const wxString& url) {
    const int colon = url.Find(':');
    return colon == wxNOT_FOUND ? wxString() : url.Left(colon).Lower();
}

bool isWeb(const wxString& url) {
    const wxString scheme = schemeOf(url);
    return scheme == "http" || scheme == "https";
}

}  // namespace

bool PL_WebBrowser_MayNavigate(const wxString& url, bool localStart) {
    const wxString scheme = schemeOf(url);
    if (scheme == "http" || scheme == "https" || url == "about:blank") return true;
    return localStart && scheme == "file";
}

PL_WebBrowserPanel::PL_WebBrowserPanel(wxWindow* parent, wxWindowID id, const wxString& url, const wxPoint& position,
                                       const wxSize& size)
    : m_url(url), m_localStart(schemeOf(url) == "file") {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, position, size, wxBORDER_NONE, "panel");
    SetSizer(new wxBoxSizer(wxVERTICAL));
    Bind(wxEVT_PAINT, &PL_WebBrowserPanel::OnPaint, this);
}

void PL_WebBrowserPanel::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    // Until the page covers it, the rectangle looks as the skin draws it.
    const PL_Skin* skin = PL_Skin::Instance();
    if (skin && skin->m_background.IsOk() && GetParent() && !GetParent()->IsTopLevel()) {
        const wxPoint at = GetPosition();
        dc.DrawBitmap(skin->m_background, -at.x, -at.y, false);
    } else {
        dc.SetBackground(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : GetBackgroundColour()));
        dc.Clear();
    }
    if (!m_engineRequested) {
        // After this paint has reached the screen: the window shows before the engine starts.
        m_engineRequested = true;
        CallAfter([this] { CreateEngine(); });
    }
}

void PL_WebBrowserPanel::CreateEngine() {
    m_engineRequested = true;
    if (m_engine || m_engineFailed) return;
    if (!wxWebView::IsBackendAvailable(wxWebViewBackendDefault)) {
        m_engineFailed = true;
        PL_Log(PL_LogLevel::Info, "Web page %s not shown: this build has no web engine", utf8(m_url));
        return;
    }
    wxWebView* engine = wxWebView::New();
    if (!engine) {
        m_engineFailed = true;
        PL_Log(PL_LogLevel::Info, "Web page %s not shown: the web engine could not be made", utf8(m_url));
        return;
    }
    // Hardened before it loads anything.
    if (!engine->Create(this, wxID_ANY, "about:blank", wxDefaultPosition, GetClientSize(), wxBORDER_NONE) ||
        !PL_WebEngine_Harden(engine->GetNativeBackend())) {
        engine->Destroy();
        m_engineFailed = true;
        PL_Log(PL_LogLevel::Info, "Web page %s not shown: the web engine could not be started", utf8(m_url));
        return;
    }
    m_engine = engine;
    m_engine->EnableAccessToDevTools(false);
    m_engine->EnableHistory(true);
    m_engine->Bind(wxEVT_WEBVIEW_NAVIGATING, &PL_WebBrowserPanel::OnNavigating, this);
    m_engine->Bind(wxEVT_WEBVIEW_NEWWINDOW, &PL_WebBrowserPanel::OnNewWindow, this);
    m_engine->Bind(wxEVT_WEBVIEW_ERROR, &PL_WebBrowserPanel::OnError, this);
    m_engine->Bind(wxEVT_WEBVIEW_LOADED, &PL_WebBrowserPanel::OnLoaded, this);
    GetSizer()->Add(m_engine, 1, wxEXPAND);
    Layout();
    m_loadStart = wxGetLocalTimeMillis();
    m_engine->LoadURL(m_url);
}

void PL_WebBrowserPanel::OnLoaded(wxWebViewEvent& event) {
    if (m_pageDone || event.GetURL() == "about:blank") return;
    m_pageDone = true;
    PL_Log(PL_LogLevel::Info, "Web page %s loaded in %d ms", utf8(event.GetURL()),
           static_cast<int>((wxGetLocalTimeMillis() - m_loadStart).GetValue()));
}

void PL_WebBrowserPanel::OnNavigating(wxWebViewEvent& event) {
    if (PL_WebBrowser_MayNavigate(event.GetURL(), m_localStart)) return;
    PL_Log(PL_LogLevel::Info, "Web page: navigation to %s refused", utf8(event.GetURL()));
    event.Veto();
}

void PL_WebBrowserPanel::OnNewWindow(wxWebViewEvent& event) {
    // A second web view would be a browser of our own; the player has one.
    if (!isWeb(event.GetURL())) {
        PL_Log(PL_LogLevel::Info, "Web page: new window for %s refused", utf8(event.GetURL()));
        return;
    }
    PL_Log(PL_LogLevel::Info, "Web page: %s opens in the default browser", utf8(event.GetURL()));
    wxLaunchDefaultBrowser(event.GetURL());
}

void PL_WebBrowserPanel::OnError(wxWebViewEvent& event) {
    // The engine shows its own error page; the log keeps the reason.
    PL_Log(PL_LogLevel::Info, "Web page %s could not be loaded: %s", utf8(event.GetURL()), utf8(event.GetString()));
    m_pageDone = true;
    event.Skip();
}
