#include "ui/window/swarmfix_events.h"

wxIMPLEMENT_DYNAMIC_CLASS(wxSwarmfixProgressEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(wxSwarmfixNotifyEvent, wxEvent);
wxIMPLEMENT_DYNAMIC_CLASS(wxSwarmfixConfigEvent, wxEvent);

wxDEFINE_EVENT(wxEVT_SWARMFIX_PROGRESS, wxSwarmfixProgressEvent);
wxDEFINE_EVENT(wxEVT_SWARMFIX_HIDE, wxSwarmfixNotifyEvent);
wxDEFINE_EVENT(wxEVT_SWARMFIX_FINISHED, wxSwarmfixNotifyEvent);
wxDEFINE_EVENT(wxEVT_SWARMFIX_COMPLETE, wxSwarmfixNotifyEvent);
wxDEFINE_EVENT(wxEVT_SWARMFIX_ERROR, wxSwarmfixNotifyEvent);
wxDEFINE_EVENT(wxEVT_SWARMFIX_NOTICE, wxSwarmfixNotifyEvent);
wxDEFINE_EVENT(wxEVT_SWARMFIX_CONFIG, wxSwarmfixConfigEvent);
