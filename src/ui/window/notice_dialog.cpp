#include "ui/window/notice_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>

#include "base/locale_table.h"
#include "ui/window/web_browser_panel.h"

namespace {
wxString tr(const char* key) { return wxString::FromUTF8(PL_LocaleTable::Get(key)); }
}  // namespace

PL_TorrentNoticeDialog::PL_TorrentNoticeDialog(wxWindow* parent, const wxString& url, const wxSize& size)
    : wxDialog(parent, wxID_ANY, tr("TORRENT_NOTICE_TITLE"), wxDefaultPosition, size, wxDEFAULT_DIALOG_STYLE,
               "dialog") {
    auto* column = new wxBoxSizer(wxVERTICAL);
    m_page = new PL_WebBrowserPanel(this, wxID_ANY, url);
    column->Add(m_page, 1, wxEXPAND | wxALL, 5);
    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->Add(new wxButton(this, wxID_CANCEL, tr("TORRENT_NOTICE_REFUSE"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button"),
                 0, wxALL, 5);
    buttons->Add(new wxButton(this, wxID_OK, tr("TORRENT_NOTICE_ACCEPT"), wxDefaultPosition, wxDefaultSize, 0,
                              wxDefaultValidator, "button"),
                 0, wxALL, 5);
    column->Add(buttons, 0, wxALIGN_LEFT);
    // The requested size holds; the contents are laid out inside it, not fitted.
    SetSizer(column);
    SetSize(size);
    Layout();
    CentreOnParent();
}
