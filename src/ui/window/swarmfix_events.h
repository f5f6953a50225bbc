#pragma once
// The events through which the patch worker reaches the window. Each carries its own copy of what it
// reports (UTF-8 text, the status record, the configuration), so the worker can go on changing its
// record right after posting. Posting clones the event into the panel's queue; the window thread
// handles it later.

#include <wx/event.h>

#include <string>

#include "patch/patch_config.h"
#include "patch/patch_progress.h"

// The panel's window id, which the worker puts on its events.
constexpr int kPL_PanelId = 2;

class wxSwarmfixProgressEvent : public wxEvent {
public:
    explicit wxSwarmfixProgressEvent(wxEventType type = wxEVT_NULL, int id = 0) : wxEvent(id, type) {}
    wxEvent* Clone() const override { return new wxSwarmfixProgressEvent(*this); }

    PL_PatchProgress m_progress;

private:
    wxDECLARE_DYNAMIC_CLASS(wxSwarmfixProgressEvent);
};

class wxSwarmfixNotifyEvent : public wxEvent {
public:
    explicit wxSwarmfixNotifyEvent(wxEventType type = wxEVT_NULL, int id = 0) : wxEvent(id, type) {}
    wxEvent* Clone() const override { return new wxSwarmfixNotifyEvent(*this); }

    std::string m_text;
    int m_width = 0;
    int m_height = 0;

private:
    wxDECLARE_DYNAMIC_CLASS(wxSwarmfixNotifyEvent);
};

class wxSwarmfixConfigEvent : public wxEvent {
public:
    explicit wxSwarmfixConfigEvent(wxEventType type = wxEVT_NULL) : wxEvent(0, type) {}
    wxEvent* Clone() const override { return new wxSwarmfixConfigEvent(*this); }

    PL_PatchConfig m_config;

private:
    wxDECLARE_DYNAMIC_CLASS(wxSwarmfixConfigEvent);
};

wxDECLARE_EVENT(wxEVT_SWARMFIX_PROGRESS, wxSwarmfixProgressEvent);
wxDECLARE_EVENT(wxEVT_SWARMFIX_HIDE, wxSwarmfixNotifyEvent);
wxDECLARE_EVENT(wxEVT_SWARMFIX_FINISHED, wxSwarmfixNotifyEvent);
wxDECLARE_EVENT(wxEVT_SWARMFIX_COMPLETE, wxSwarmfixNotifyEvent);
wxDECLARE_EVENT(wxEVT_SWARMFIX_ERROR, wxSwarmfixNotifyEvent);
wxDECLARE_EVENT(wxEVT_SWARMFIX_NOTICE, wxSwarmfixNotifyEvent);
wxDECLARE_EVENT(wxEVT_SWARMFIX_CONFIG, wxSwarmfixConfigEvent);
