#pragma once
// Holds the place of a skin control whose window is not built here (the embedded web page): it shows
// the background under it, so the window looks as the skin draws it.

#include "ui/window/skin_window.h"

class PL_SkinPlaceholder : public PL_SkinWindow {
public:
    PL_SkinPlaceholder(wxWindow* parent, wxWindowID id, const wxString& url)
        : PL_SkinWindow(parent, id, wxBORDER_NONE, "PL_SkinPlaceholder"), m_url(url) {}
    const wxString& Url() const { return m_url; }

protected:
    void DrawContent(wxDC&) override {}

private:
    wxString m_url;
};
