#pragma once
// The base of the skinned controls: a window that looks transparent over the skin background by
// keeping a copy of the piece of background under it (its backdrop) and painting that first, then
// the hover image, then the normal or disabled image, then what the control draws itself. Painting is
// buffered and erasing is swallowed, so nothing flickers. Window thread only.

#include <wx/bitmap.h>
#include <wx/dc.h>
#include <wx/image.h>
#include <wx/window.h>

class PL_SkinWindow : public wxWindow {
public:
    PL_SkinWindow(wxWindow* parent, wxWindowID id, long style, const wxString& name);

    bool Enable(bool enable = true) override;
    bool HasTransparentBackground() override { return true; }
    // Only buttons take the keyboard; texts and gauges are pictures.
    bool AcceptsFocus() const override { return false; }

    // Fills the backdrop from the skin background: negative x or y take the window's position, negative
    // width or height its size. Always true.
    virtual bool CaptureBackdrop(int x, int y, int width, int height);

    const wxBitmap& Backdrop() const { return m_backdrop; }

protected:
    // What the control draws over its backdrop and state images.
    virtual void DrawContent(wxDC& dc) = 0;
    void SetStateImages(const wxImage& normal, const wxImage& hover, const wxImage& disabled);

    wxBitmap m_backdrop;
    wxImage m_normalImage;
    wxImage m_hoverImage;
    wxImage m_disabledImage;
    bool m_hover = false;

private:
    void OnPaint(wxPaintEvent& event);
    void OnEnter(wxMouseEvent& event);
    void OnLeave(wxMouseEvent& event);

    // The images as the screen draws them, converted once.
    wxBitmap m_normalBitmap;
    wxBitmap m_hoverBitmap;
    wxBitmap m_disabledBitmap;
};
