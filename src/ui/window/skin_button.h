#pragma once
// An image button: normal, hover, disabled and pressed images from the skin, a centred label in the
// foreground colour (stock grey when disabled). The pressed image is drawn at once on press; only a
// release inside the enabled button that was pressed is a click, sent as a button-clicked event up to
// the panel. A focused button is clicked by Enter or Space and shows a dotted frame.

#include "ui/window/skin_window.h"

class PL_SkinButton : public PL_SkinWindow {
public:
    // Every "&" is removed from the label.
    PL_SkinButton(wxWindow* parent, wxWindowID id, const wxString& label);

    void SetLabel(const wxString& label) override;
    bool SetForegroundColour(const wxColour& colour) override;
    // Sized to the normal image, or to the first other image a skin gives when it has none.
    void SetImages(const wxImage& normal, const wxImage& hover, const wxImage& disabled, const wxImage& pressed);
    bool AcceptsFocus() const override { return IsShown() && IsEnabled(); }

protected:
    wxSize DoGetBestSize() const override;
    void DrawContent(wxDC& dc) override;

private:
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void Click();
    void DrawFocus(wxDC& dc);

    wxImage m_pressedImage;
    bool m_pressed = false;  // the left button went down on this button and is not yet released
};
