#pragma once
// A static text drawn over the skin background: the label is rendered once into the backdrop (a
// piece of background as large as the text), and the window is always exactly that large.

#include "ui/window/skin_window.h"

class PL_SkinText : public PL_SkinWindow {
public:
    PL_SkinText(wxWindow* parent, wxWindowID id, const wxString& label);

    void SetLabel(const wxString& label) override;
    // Takes the backdrop at the window's place and draws the label into it.
    void RenderText();

protected:
    wxSize DoGetBestSize() const override;
    void DrawContent(wxDC&) override {}
};
