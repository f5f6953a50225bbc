// The skinned controls in a real toolkit on a private X display: the gauge's approach and its timer,
// the button's click rules, the disabled grey label, the text that sizes itself. What is drawn is read
// back from the screen.

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/image.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "support/x_screen.h"
#include "toolkit_test_support.h"
#include "ui/window/skin_button.h"
#include "ui/window/skin_gauge.h"
#include "ui/window/skin_text.h"

using namespace std::chrono_literals;

namespace {

// One flat colour per image lets a single pixel tell which image is on the screen: 0, 200, 0 reads
// back as 0x00C800.
wxImage solid(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), r, g, b);
    return image;
}

// A borderless frame at the screen's corner with one panel to hold the control under test.
class SkinControls : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "controls", wxPoint(0, 0), wxSize(300, 100), wxBORDER_NONE);
        // This colour, 0x0A141E, is used by none of the test images, so a spot left unpainted
        // cannot pass for one of them.
        frame->SetBackgroundColour(wxColour(10, 20, 30));
        frame->Show();
        Pump(100ms);
    }
    void TearDown() override {
        // Destroying a frame is deferred to the event loop, so the loop must run once more before
        // the next test. The frame deletes its child controls with it, which is why the tests
        // create them with new and do not delete them.
        frame->Destroy();
        Pump(50ms);
    }
    // Reads a pixel at a position relative to the control from the screen itself, through its own
    // connection to the display. It does not wait for painting, so a test must run the loop first
    // unless it means to check drawing that happens at once.
    std::uint32_t pixel(wxWindow* w, int x, int y) {
        PL_TestScreen screen(ToolkitDisplay());
        const wxPoint at = w->GetScreenPosition();
        return screen.PixelAt(at.x + x, at.y + y);
    }
    wxFrame* frame = nullptr;
};

TEST_F(SkinControls, TheGaugeApproachesItsValueAndItsTimerStopsOnceCaughtUp) {
    // The smooth style is what turns the gradual approach on; the next test leaves it out.
    auto* gauge = new PL_SkinGauge(frame, wxID_ANY, wxBORDER_NONE | wxGA_SMOOTH);
    gauge->SetBarImage(solid(200, 10, 0, 200, 0));
    gauge->Move(0, 0);
    Pump(50ms);
    gauge->SetValue(5000);
    EXPECT_TRUE(gauge->IsAnimating());
    // The event loop has not run since SetValue, so the timer has not fired and nothing has moved
    // yet.
    EXPECT_EQ(gauge->ShownValue(), 0);
    Pump(150ms);
    EXPECT_GT(gauge->ShownValue(), 0);  // on its way, not there at once
    EXPECT_LT(gauge->ShownValue(), 5000);
    ASSERT_TRUE(PumpUntil([&] { return !gauge->IsAnimating(); }, 5s));
    // The approach may stop up to ten units short. At 4990 the bar still covers 99.8 of its 200
    // pixels, so the pixel at 98 is filled in either case.
    EXPECT_GE(gauge->ShownValue(), 4990);
    EXPECT_LE(gauge->ShownValue(), 5000);
    Pump(100ms);
    // 5000 of 10000 on a gauge 200 pixels wide: the left 100 pixels, give or take the last units.
    EXPECT_EQ(pixel(gauge, 98, 5), 0x00C800u);
    EXPECT_NE(pixel(gauge, 101, 5), 0x00C800u);

    gauge->SetValue(10000);  // full: at once
    EXPECT_EQ(gauge->ShownValue(), 10000);
    EXPECT_FALSE(gauge->IsAnimating());
    gauge->SetValue(2000);  // lower: drops at once
    EXPECT_EQ(gauge->ShownValue(), 2000);
    EXPECT_FALSE(gauge->IsAnimating());
    // A negative value is clamped to zero instead of being stored.
    gauge->SetValue(-5);
    EXPECT_EQ(gauge->GetValue(), 0);
}

TEST_F(SkinControls, AGaugeWithoutTheSmoothStyleDrawsItsValueAtOnce) {
    auto* gauge = new PL_SkinGauge(frame, wxID_ANY, wxBORDER_NONE);
    gauge->SetBarImage(solid(200, 10, 0, 200, 0));
    gauge->SetValue(5000);
    EXPECT_FALSE(gauge->IsAnimating());
    Pump(150ms);
    // Without the approach the edge is exact: 5000 of 10000 on 200 pixels fills 0 to 99, and 100
    // is the first one left empty.
    EXPECT_EQ(pixel(gauge, 99, 5), 0x00C800u);
    EXPECT_NE(pixel(gauge, 100, 5), 0x00C800u);
}

// Builds an event with a position relative to the control. The tests hand it straight to the
// control's handler, so the real pointer stays where it is and positions outside the control are
// possible.
wxMouseEvent mouseAt(wxEventType type, int x, int y) {
    wxMouseEvent event(type);
    event.SetPosition(wxPoint(x, y));
    return event;
}

TEST_F(SkinControls, OnlyAReleaseInsideTheEnabledButtonThatWasPressedClicks) {
    // The ampersand marks the keyboard mnemonic and is not part of the label that is read back.
    auto* button = new PL_SkinButton(frame, 300, "&Start");
    EXPECT_EQ(button->GetLabel(), "Start");
    // The images are given in the order normal, hover, disabled, pressed. The button takes its
    // size from the normal one; the pressed one is half as large to show that it gets scaled.
    button->SetImages(solid(80, 30, 0, 0, 200), wxImage(), wxImage(), solid(40, 15, 200, 0, 0));
    EXPECT_EQ(button->GetSize(), wxSize(80, 30));
    int clicks = 0;
    // Adds one only for this button's id, so a click event from another control would not be
    // counted.
    frame->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { clicks += e.GetId() == 300; });
    Pump(100ms);

    wxMouseEvent down = mouseAt(wxEVT_LEFT_DOWN, 5, 5);
    button->GetEventHandler()->ProcessEvent(down);
    // No loop runs between the press and this read, so the press handler has to draw by itself
    // rather than wait for a paint event.
    EXPECT_EQ(pixel(button, 5, 5), 0xC80000u);  // the pressed image, scaled to the button, at once
    EXPECT_EQ(clicks, 0);
    // The release may be far from the press, as long as both are inside the button.
    wxMouseEvent up = mouseAt(wxEVT_LEFT_UP, 70, 20);
    button->GetEventHandler()->ProcessEvent(up);
    EXPECT_EQ(clicks, 1);
    Pump(100ms);
    EXPECT_EQ(pixel(button, 5, 5), 0x0000C8u);  // the next paint shows the normal image again

    // The window system sends a release to the window that was pressed, wherever the pointer is.
    const struct {
        const char* what;
        bool pressed;
        int releaseX, releaseY;
        bool enabled;
        bool clicks;
    } cases[] = {
        {"released inside", true, 79, 29, true, true},
        {"slid off to the left", true, -1, 10, true, false},
        {"slid off below", true, 40, 30, true, false},
        {"slid off far away", true, 300, 200, true, false},
        {"released without a press here", false, 40, 10, true, false},
        {"disabled", true, 40, 10, false, false},
    };
    // The cases share one button and their order matters. The one without a press follows releases
    // outside the button, so it also checks that such a release forgets the press; otherwise its
    // release at 40, 10 would click. On the 80 by 30 button, 79, 29 is the last pixel inside and y
    // 30 the first row below.
    for (const auto& c : cases) {
        button->Enable(c.enabled);
        const int before = clicks;
        if (c.pressed) {
            wxMouseEvent press = mouseAt(wxEVT_LEFT_DOWN, 10, 10);
            button->GetEventHandler()->ProcessEvent(press);
        }
        wxMouseEvent release = mouseAt(wxEVT_LEFT_UP, c.releaseX, c.releaseY);
        button->GetEventHandler()->ProcessEvent(release);
        EXPECT_EQ(clicks - before, c.clicks ? 1 : 0) << c.what;
    }
}

TEST_F(SkinControls, EnterOrSpaceOnTheFocusedButtonClicksIt) {
    auto* button = new PL_SkinButton(frame, 301, "Go");
    button->SetImages(solid(80, 30, 0, 0, 200), wxImage(), wxImage(), wxImage());
    int clicks = 0;
    frame->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { clicks += e.GetId() == 301; });
    EXPECT_TRUE(button->AcceptsFocus());
    // Four keys are sent and three clicks expected: the letter must do nothing.
    for (int key : {int(WXK_RETURN), int(WXK_NUMPAD_ENTER), int(WXK_SPACE), int('x')}) {
        wxKeyEvent press(wxEVT_KEY_DOWN);
        press.m_keyCode = key;
        button->GetEventHandler()->ProcessEvent(press);
    }
    EXPECT_EQ(clicks, 3);
    button->Disable();
    EXPECT_FALSE(button->AcceptsFocus());
    // The key goes directly to the handler, past the focus, so the disabled button has to refuse
    // it by itself.
    wxKeyEvent press(wxEVT_KEY_DOWN);
    press.m_keyCode = WXK_RETURN;
    button->GetEventHandler()->ProcessEvent(press);
    EXPECT_EQ(clicks, 3);
}

// Skins draw opaque normal images: the hover image must lie over them to be seen at all.
TEST_F(SkinControls, TheHoverImageShowsOverAnOpaqueNormalImageOfAnEnabledButton) {
    auto* button = new PL_SkinButton(frame, wxID_ANY, "");
    // Normal, hover and disabled each have their own colour, so every read below names exactly one
    // image.
    button->SetImages(solid(80, 30, 0, 0, 200), solid(80, 30, 0, 200, 0), solid(80, 30, 90, 90, 90), wxImage());
    Pump(100ms);
    EXPECT_EQ(pixel(button, 40, 15), 0x0000C8u);
    wxMouseEvent enter(wxEVT_ENTER_WINDOW);
    button->GetEventHandler()->ProcessEvent(enter);
    Pump(100ms);
    EXPECT_EQ(pixel(button, 40, 15), 0x00C800u);
    button->Disable();  // a disabled button does not answer the pointer
    Pump(100ms);
    EXPECT_EQ(pixel(button, 40, 15), 0x5A5A5Au);
    button->Enable();
    wxMouseEvent leave(wxEVT_LEAVE_WINDOW);
    button->GetEventHandler()->ProcessEvent(leave);
    Pump(100ms);
    EXPECT_EQ(pixel(button, 40, 15), 0x0000C8u);
}

TEST_F(SkinControls, AButtonWithoutItsNormalImageTakesTheSizeOfItsOtherImages) {
    const struct {
        const char* what;
        wxImage hover, disabled, pressed;
        wxSize size;
    } cases[] = {
        {"disabled image only", wxImage(), solid(64, 24, 1, 1, 1), wxImage(), wxSize(64, 24)},
        {"hover and pressed", solid(50, 20, 1, 1, 1), wxImage(), solid(40, 10, 1, 1, 1), wxSize(50, 20)},
        {"pressed only", wxImage(), wxImage(), solid(33, 11, 1, 1, 1), wxSize(33, 11)},
    };
    for (const auto& c : cases) {
        auto* button = new PL_SkinButton(frame, wxID_ANY, "");
        button->SetImages(wxImage(), c.hover, c.disabled, c.pressed);
        EXPECT_EQ(button->GetSize(), c.size) << c.what;
        // The best size must agree with the actual one, since it is what a sizer would ask for.
        EXPECT_EQ(button->GetBestSize(), c.size) << c.what;
        button->Destroy();
    }
}

TEST_F(SkinControls, ADisabledButtonWithoutItsImageShowsItsLabelInGrey) {
    auto* button = new PL_SkinButton(frame, wxID_ANY, "WWWW");
    button->SetImages(solid(80, 30, 0, 0, 200), wxImage(), wxImage(), wxImage());
    // White is set so that the grey below can only come from the disabled state and not from the
    // label's own colour.
    button->SetForegroundColour(wxColour(255, 255, 255));
    button->Disable();
    Pump(150ms);
    PL_TestScreen screen(ToolkitDisplay());
    // One capture serves all 2400 pixels of the button, instead of a request to the display for
    // each.
    const PL_TestImage image = screen.Capture();
    const wxPoint at = button->GetScreenPosition();
    int grey = 0, white = 0, blue = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 80; ++x) {
            const std::uint32_t p = image.At(at.x + x, at.y + y);
            // Only exact colours count. Smoothed letter edges blend with the background and match
            // none of the three, so a modest number of grey pixels is enough.
            grey += p == 0x808080;
            white += p == 0xFFFFFF;
            blue += p == 0x0000C8;
        }
    }
    EXPECT_GT(grey, 10);
    EXPECT_EQ(white, 0);
    EXPECT_EQ(blue, 0);  // no normal image while disabled, and no disabled image to show instead

    // Enabled without a normal image, the disabled image shows.
    auto* other = new PL_SkinButton(frame, wxID_ANY, "");
    other->SetImages(wxImage(), wxImage(), solid(20, 20, 90, 90, 90), wxImage());
    other->SetSize(20, 20);
    // Moved to the right, clear of the first button's 80 pixels, so the two do not cover each
    // other.
    other->Move(100, 0);
    Pump(150ms);
    EXPECT_EQ(pixel(other, 10, 10), 0x5A5A5Au);
}

TEST_F(SkinControls, ATextIsAsLargeAsItsLabel) {
    auto* text = new PL_SkinText(frame, wxID_ANY, "short");
    const wxSize before = text->GetSize();
    EXPECT_GT(before.x, 0);
    text->SetLabel("a considerably longer label");
    // The size follows the label inside SetLabel itself, with no event loop in between.
    EXPECT_GT(text->GetSize().x, before.x);
    // The backdrop has to keep the size of the control, so it must be renewed whenever the label
    // changes the size.
    EXPECT_EQ(text->GetSize(), wxSize(text->Backdrop().GetWidth(), text->Backdrop().GetHeight()));
    EXPECT_EQ(text->GetBestSize(), text->GetSize());
}

}  // namespace
