#pragma once
// An image button: normal, hover, disabled and pressed images from the skin, a centred label in the
// foreground colour (stock grey when disabled). The pressed image is drawn at once on press; a
// release over the enabled button is a click, sent as a button-clicked event up to the panel.

#include "ui/window/skin_window.h"

class PL_SkinButton : public PL_SkinWindow {
public:
    // Every "&" is removed from the label.
    PL_SkinButton(wxWindow* parent, wxWindowID id, const wxString& label);

    void SetLabel(const wxString& label) override;
    bool SetForegroundColour(const wxColour& colour) override;
    void SetImages(const wxImage& normal, const wxImage& hover, const wxImage& disabled, const wxImage& pressed);

protected:
    wxSize DoGetBestSize() const override;
    void DrawContent(wxDC& dc) override;

private:
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);

    wxImage m_pressedImage;
};
