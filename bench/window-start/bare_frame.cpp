// bench-window-start-bare: the baseline, a bare wxWidgets program that shows one empty 480 x 300 frame
// of one colour in the middle of the screen, and nothing else.
#include <wx/app.h>
#include <wx/frame.h>

class BareApp : public wxApp {
public:
    bool OnInit() override {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "bare", wxDefaultPosition, wxSize(480, 300), wxBORDER_NONE);
        frame->SetBackgroundColour(wxColour(0x12, 0x34, 0x56));
        frame->Centre();
        frame->Show();
        return true;
    }
};

wxIMPLEMENT_APP(BareApp);
