#include "ui/window/skin_window.h"

#include <wx/dcbuffer.h>
#include <wx/dcmemory.h>

#include "ui/window/skin.h"

namespace {
wxBitmap toBitmap(const wxImage& image) { return image.IsOk() ? wxBitmap(image) : wxBitmap(); }
}  // namespace

PL_SkinWindow::PL_SkinWindow(wxWindow* parent, wxWindowID id, long style, const wxString& name) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Create(parent, id, wxDefaultPosition, wxDefaultSize, style, name);
    Bind(wxEVT_ERASE_BACKGROUND, [](wxEraseEvent&) {});
    Bind(wxEVT_PAINT, &PL_SkinWindow::OnPaint, this);
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { Refresh(); });
    Bind(wxEVT_ENTER_WINDOW, &PL_SkinWindow::OnEnter, this);
    Bind(wxEVT_LEAVE_WINDOW, &PL_SkinWindow::OnLeave, this);
}

bool PL_SkinWindow::Enable(bool enable) {
    const bool changed = wxWindow::Enable(enable);
    Refresh();
    return changed;
}

void PL_SkinWindow::SetStateImages(const wxImage& normal, const wxImage& hover, const wxImage& disabled) {
    m_normalImage = normal;
    m_hoverImage = hover;
    m_disabledImage = disabled;
    m_normalBitmap = toBitmap(normal);
    m_hoverBitmap = toBitmap(hover);
    m_disabledBitmap = toBitmap(disabled);
    Refresh();
}

bool PL_SkinWindow::CaptureBackdrop(int x, int y, int width, int height) {
    if (x < 0 || y < 0) {
        const wxPoint at = GetPosition();
        x = at.x;
        y = at.y;
    }
    if (width < 0 || height < 0) {
        const wxSize size = GetSize();
        width = size.x;
        height = size.y;
    }
    if (width <= 0 || height <= 0) {
        m_backdrop = wxBitmap();  // nothing to show; a bitmap of no size is not a bitmap
        return true;
    }
    m_backdrop = wxBitmap(width, height);
    wxMemoryDC dc(m_backdrop);
    const PL_Skin* skin = PL_Skin::Instance();
    if (skin && skin->m_background.IsOk()) {
        dc.DrawBitmap(skin->m_background, -x, -y, false);
    } else {
        // Without a picture the panel paints its own colour; the control must match it, not show black.
        dc.SetBackground(wxBrush(GetParent() ? GetParent()->GetBackgroundColour() : GetBackgroundColour()));
        dc.Clear();
    }
    return true;
}

void PL_SkinWindow::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    if (m_backdrop.IsOk()) {
        dc.DrawBitmap(m_backdrop, 0, 0, false);
    }
    // An enabled control without a normal image shows its disabled image.
    if (IsEnabled() && m_normalBitmap.IsOk()) {
        dc.DrawBitmap(m_normalBitmap, 0, 0, true);
    } else if (m_disabledBitmap.IsOk()) {
        dc.DrawBitmap(m_disabledBitmap, 0, 0, true);
    }
    // The hover image lies over the state image: skins draw opaque normal images, and a hover image
    // beneath one would never show. A disabled control does not react to the pointer.
    if (m_hover && IsEnabled() && m_hoverBitmap.IsOk()) {
        dc.DrawBitmap(m_hoverBitmap, 0, 0, true);
    }
    DrawContent(dc);
}

void PL_SkinWindow::OnEnter(wxMouseEvent& event) {
    m_hover = true;
    if (m_hoverImage.IsOk()) Refresh();
    event.Skip();
}

void PL_SkinWindow::OnLeave(wxMouseEvent& event) {
    m_hover = false;
    if (HasCapture()) ReleaseMouse();
    Refresh();
    event.Skip();
}
