#pragma once
// The notice a deployment asks the player to accept before patching goes on: the page in a web panel
// above a refuse button (wxID_CANCEL) and an accept button (wxID_OK), at exactly the size the
// configuration asks for. ShowModal gives wxID_OK for accept; refuse, Escape and the close box give
// wxID_CANCEL. Window thread only.

#include <wx/dialog.h>

class PL_WebBrowserPanel;

class PL_TorrentNoticeDialog : public wxDialog {
public:
    PL_TorrentNoticeDialog(wxWindow* parent, const wxString& url, const wxSize& size);

    PL_WebBrowserPanel* Page() const { return m_page; }

private:
    PL_WebBrowserPanel* m_page = nullptr;
};
