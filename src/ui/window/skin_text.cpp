#include "ui/window/skin_text.h"

#include <wx/dcmemory.h>

PL_SkinText::PL_SkinText(wxWindow* parent, wxWindowID id, const wxString& label)
    : PL_SkinWindow(parent, id, wxBORDER_NONE, "PL_SkinText") {
    SetLabel(label);
}

void PL_SkinText::SetLabel(const wxString& label) {
    wxWindow::SetLabel(label);
    RenderText();
    SetSize(m_backdrop.IsOk() ? wxSize(m_backdrop.GetWidth(), m_backdrop.GetHeight()) : wxSize(0, 0));
    Refresh();
}

void PL_SkinText::RenderText() {
    const wxString label = GetLabel();
    wxCoord width = 0, height = 0;
    {
        wxMemoryDC measure;
        measure.SetFont(GetFont());
        measure.GetTextExtent(label, &width, &height);
    }
    if (label.empty()) width = 0;
    CaptureBackdrop(-1, -1, width, height);
    if (!m_backdrop.IsOk()) return;
    wxMemoryDC dc(m_backdrop);
    dc.SetFont(GetFont());
    dc.SetBackgroundMode(wxTRANSPARENT);
    dc.SetTextForeground(GetForegroundColour());
    dc.DrawText(label, 0, 0);
}

wxSize PL_SkinText::DoGetBestSize() const {
    return m_backdrop.IsOk() ? wxSize(m_backdrop.GetWidth(), m_backdrop.GetHeight()) : wxSize(0, 0);
}
