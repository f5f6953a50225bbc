#include "ui/window/web_browser_panel.h"

#include <wx/dcbuffer.h>
#include <wx/dynlib.h>
#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/sizer.h>
#include <wx/time.h>

#include <memory>
#include <string>

#include "base/log.h"
#include "base/path.h"
#include "platform/executable.h"
#include "ui/window/skin.h"

namespace {

std::string utf8(const wxString& text) { return std::string(text.utf8_str()); }

}  // namespace

PL_WebEngineCreateFunction PL_WebEngine_Load(std::string& why) {
    // Loaded once and never unloaded: the engine's libraries keep threads and exit handlers of their own.
    static PL_WebEngineCreateFunction create = nullptr;
    static std::string failure;
    if (create || !failure.empty()) {
        why = failure;
        return create;
    }
    // Beside the program (how it ships), else where the build put it; the first one there decides.
    const std::string executable = PL_Platform_ExecutablePath();
    const size_t separator = PL_Path_FindLastSeparator(executable);
    const std::string places[] = {separator == std::string::npos
                                      ? std::string()
                                      : PL_Path_Join(executable.substr(0, separator), kPL_WebEngineModuleName),
                                  PL_Path_Join(SWARMFIX_WEBENGINE_DIR, kPL_WebEngineModuleName)};
    for (const std::string& place : places) {
        if (place.empty() || !wxFileExists(wxString::FromUTF8(place))) continue;
        auto library = std::make_unique<wxDynamicLibrary>();
        wxLogNull quiet;  // the loader's complaint is ours to report, in the log
        if (!library->Load(wxString::FromUTF8(place), wxDL_NOW)) {
            failure = place + " cannot be loaded (the web engine's libraries may be missing)";
            break;
        }
        void* symbol = library->GetSymbol(kPL_WebEngineCreateSymbol);
        if (!symbol) {
            failure = place + " is not this program's web engine module";
            break;
        }
        create = reinterpret_cast<PL_WebEngineCreateFunction>(symbol);
        library->Detach();
        failure.clear();
        return create;
    }
    if (failure.empty()) failure = std::string("no ") + kPL_WebEngineModuleName + " beside the program";
    why = failure;
    return nullptr;
}

PL_WebBrowserPanel::PL_WebBrowserPanel(wxWindow* parent, wxWindowID id, const wxString& url, const wxPoint& position,
                                       const wxSize& size)
    : m_url(url) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, position, size, wxBORDER_NONE, "panel");
    SetSizer(new wxBoxSizer(wxVERTICAL));
    m_host.owner = this;
    m_host.log = &PL_WebBrowserPanel::Log;
    m_host.pageDone = &PL_WebBrowserPanel::PageFinished;
    Bind(wxEVT_PAINT, &PL_WebBrowserPanel::OnPaint, this);
}

PL_WebBrowserPanel::~PL_WebBrowserPanel() {
    // The view reports to m_host until it is gone: it goes first.
    DestroyChildren();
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
    std::string why;
    const PL_WebEngineCreateFunction create = PL_WebEngine_Load(why);
    if (!create) {
        m_engineFailed = true;
        PL_Log(PL_LogLevel::Info, "Web page %s not shown: %s", utf8(m_url), why);
        return;
    }
    m_loadStart = wxGetLocalTimeMillis();
    m_engine = create(this, m_url.utf8_str(), &m_host);
    if (!m_engine) {
        m_engineFailed = true;
        return;
    }
    GetSizer()->Add(m_engine, 1, wxEXPAND);
    Layout();
}

void PL_WebBrowserPanel::Log(void*, const char* line) { PL_Log(PL_LogLevel::Info, "%s", std::string(line)); }

void PL_WebBrowserPanel::PageFinished(void* owner, const char* url, bool loaded) {
    auto* panel = static_cast<PL_WebBrowserPanel*>(owner);
    if (panel->m_pageDone) return;
    panel->m_pageDone = true;
    if (loaded) {
        PL_Log(PL_LogLevel::Info, "Web page %s loaded in %d ms", std::string(url),
               static_cast<int>((wxGetLocalTimeMillis() - panel->m_loadStart).GetValue()));
    }
}
