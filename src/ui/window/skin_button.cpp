#include "ui/window/skin_button.h"

#include <wx/dcclient.h>

PL_SkinButton::PL_SkinButton(wxWindow* parent, wxWindowID id, const wxString& label)
    : PL_SkinWindow(parent, id, wxBORDER_NONE, "PL_SkinButton") {
    Bind(wxEVT_LEFT_DOWN, &PL_SkinButton::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &PL_SkinButton::OnLeftUp, this);
    Bind(wxEVT_KEY_DOWN, &PL_SkinButton::OnKeyDown, this);
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& event) {
        Refresh();
        event.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& event) {
        Refresh();
        event.Skip();
    });
    wxString plain = label;
    plain.Replace("&", "");
    SetLabel(plain);
}

void PL_SkinButton::SetLabel(const wxString& label) {
    wxWindow::SetLabel(label);
    Refresh();
}

bool PL_SkinButton::SetForegroundColour(const wxColour& colour) {
    const bool changed = PL_SkinWindow::SetForegroundColour(colour);
    Refresh();
    return changed;
}

void PL_SkinButton::SetImages(const wxImage& normal, const wxImage& hover, const wxImage& disabled,
                              const wxImage& pressed) {
    SetStateImages(normal, hover, disabled);
    m_pressedImage = pressed;
    for (const wxImage* image : {&normal, &disabled, &hover, &pressed}) {
        if (image->IsOk()) {
            SetSize(image->GetWidth(), image->GetHeight());
            break;
        }
    }
}

wxSize PL_SkinButton::DoGetBestSize() const {
    const wxString label = GetLabel();
    if (!label.empty()) {
        int width = 0, height = 0;
        GetTextExtent(label, &width, &height);
        return wxSize(width + 6, height + 6);
    }
    for (const wxImage* image : {&m_normalImage, &m_disabledImage, &m_hoverImage, &m_pressedImage}) {
        if (image->IsOk()) return wxSize(image->GetWidth(), image->GetHeight());
    }
    return wxSize(10, 10);
}

void PL_SkinButton::DrawContent(wxDC& dc) {
    DrawFocus(dc);
    const wxString label = GetLabel();
    if (label.empty()) return;
    dc.SetFont(GetFont());
    wxCoord width = 0, height = 0;
    dc.GetTextExtent(label, &width, &height);
    const wxSize size = GetClientSize();
    dc.SetBackgroundMode(wxTRANSPARENT);
    dc.SetTextForeground(IsEnabled() ? GetForegroundColour() : wxColour(128, 128, 128));
    dc.DrawText(label, (size.x - width) / 2, (size.y - height) / 2);
}

void PL_SkinButton::DrawFocus(wxDC& dc) {
    if (!HasFocus()) return;
    const wxSize size = GetClientSize();
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.SetPen(wxPen(GetForegroundColour(), 1, wxPENSTYLE_DOT));
    dc.DrawRectangle(2, 2, size.x - 4, size.y - 4);
}

void PL_SkinButton::OnLeftDown(wxMouseEvent&) {
    m_pressed = IsEnabled();
    if (!IsEnabled() || !m_pressedImage.IsOk()) return;
    const wxSize size = GetClientSize();
    if (size.x <= 0 || size.y <= 0) return;
    // Drawn at once and not remembered: the next paint shows the normal image again.
    wxClientDC dc(this);
    dc.DrawBitmap(wxBitmap(m_pressedImage.Scale(size.x, size.y, wxIMAGE_QUALITY_NORMAL)), 0, 0, false);
}

void PL_SkinButton::OnLeftUp(wxMouseEvent& event) {
    const bool pressedHere = m_pressed;
    m_pressed = false;
    if (!IsEnabled()) return;
    Refresh();
    if (HasCapture()) ReleaseMouse();
    // The window system sends the release to the window the press went to, wherever the pointer is:
    // a player who slides off a button has changed their mind.
    if (pressedHere && GetClientRect().Contains(event.GetPosition())) Click();
}

void PL_SkinButton::OnKeyDown(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (IsEnabled() && (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_SPACE)) {
        Click();
        return;
    }
    event.Skip();
}

void PL_SkinButton::Click() {
    wxCommandEvent click(wxEVT_BUTTON, GetId());
    click.SetEventObject(this);
    ProcessWindowEvent(click);
}
