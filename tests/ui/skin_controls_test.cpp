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

#include "toolkit_test_support.h"
#include "support/x_screen.h"
#include "ui/window/skin_button.h"
#include "ui/window/skin_gauge.h"
#include "ui/window/skin_text.h"

using namespace std::chrono_literals;

namespace {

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
        frame->SetBackgroundColour(wxColour(10, 20, 30));
        frame->Show();
        Pump(100ms);
    }
    void TearDown() override {
        frame->Destroy();
        Pump(50ms);
    }
    std::uint32_t pixel(wxWindow* w, int x, int y) {
        PL_TestScreen screen(ToolkitDisplay());
        const wxPoint at = w->GetScreenPosition();
        return screen.PixelAt(at.x + x, at.y + y);
    }
    wxFrame* frame = nullptr;
};

TEST_F(SkinControls, TheGaugeApproachesItsValueAndItsTimerStopsOnceCaughtUp) {
    auto* gauge = new PL_SkinGauge(frame, wxID_ANY, wxBORDER_NONE | wxGA_SMOOTH);
    gauge->SetBarImage(solid(200, 10, 0, 200, 0));
    gauge->Move(0, 0);
    Pump(50ms);
    gauge->SetValue(5000);
    EXPECT_TRUE(gauge->IsAnimating());
    EXPECT_EQ(gauge->ShownValue(), 0);
    Pump(150ms);
    EXPECT_GT(gauge->ShownValue(), 0);  // on its way, not there at once
    EXPECT_LT(gauge->ShownValue(), 5000);
    ASSERT_TRUE(PumpUntil([&] { return !gauge->IsAnimating(); }, 5s));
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
    gauge->SetValue(-5);
    EXPECT_EQ(gauge->GetValue(), 0);
}

TEST_F(SkinControls, AGaugeWithoutTheSmoothStyleDrawsItsValueAtOnce) {
    auto* gauge = new PL_SkinGauge(frame, wxID_ANY, wxBORDER_NONE);
    gauge->SetBarImage(solid(200, 10, 0, 200, 0));
    gauge->SetValue(5000);
    EXPECT_FALSE(gauge->IsAnimating());
    Pump(150ms);
    EXPECT_EQ(pixel(gauge, 99, 5), 0x00C800u);
    EXPECT_NE(pixel(gauge, 100, 5), 0x00C800u);
}

TEST_F(SkinControls, AButtonClicksOnReleaseOnlyWhenEnabled) {
    auto* button = new PL_SkinButton(frame, 300, "&Start");
    EXPECT_EQ(button->GetLabel(), "Start");
    button->SetImages(solid(80, 30, 0, 0, 200), wxImage(), wxImage(), solid(40, 15, 200, 0, 0));
    EXPECT_EQ(button->GetSize(), wxSize(80, 30));
    int clicks = 0;
    frame->Bind(wxEVT_BUTTON, [&](wxCommandEvent& e) { clicks += e.GetId() == 300; });
    Pump(100ms);

    wxMouseEvent down(wxEVT_LEFT_DOWN), up(wxEVT_LEFT_UP);
    button->GetEventHandler()->ProcessEvent(down);
    EXPECT_EQ(pixel(button, 5, 5), 0xC80000u);  // the pressed image, scaled to the button, at once
    EXPECT_EQ(clicks, 0);
    button->GetEventHandler()->ProcessEvent(up);
    EXPECT_EQ(clicks, 1);
    Pump(100ms);
    EXPECT_EQ(pixel(button, 5, 5), 0x0000C8u);  // the next paint shows the normal image again

    // A release after a press elsewhere is a click; a disabled button neither presses nor clicks.
    button->GetEventHandler()->ProcessEvent(up);
    EXPECT_EQ(clicks, 2);
    button->Disable();
    Pump(100ms);
    button->GetEventHandler()->ProcessEvent(down);
    button->GetEventHandler()->ProcessEvent(up);
    EXPECT_EQ(clicks, 2);
}

TEST_F(SkinControls, ADisabledButtonWithoutItsImageShowsItsLabelInGrey) {
    auto* button = new PL_SkinButton(frame, wxID_ANY, "WWWW");
    button->SetImages(solid(80, 30, 0, 0, 200), wxImage(), wxImage(), wxImage());
    button->SetForegroundColour(wxColour(255, 255, 255));
    button->Disable();
    Pump(150ms);
    PL_TestScreen screen(ToolkitDisplay());
    const PL_TestImage image = screen.Capture();
    const wxPoint at = button->GetScreenPosition();
    int grey = 0, white = 0, blue = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 80; ++x) {
            const std::uint32_t p = image.At(at.x + x, at.y + y);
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
    other->Move(100, 0);
    Pump(150ms);
    EXPECT_EQ(pixel(other, 10, 10), 0x5A5A5Au);
}

TEST_F(SkinControls, ATextIsAsLargeAsItsLabel) {
    auto* text = new PL_SkinText(frame, wxID_ANY, "short");
    const wxSize before = text->GetSize();
    EXPECT_GT(before.x, 0);
    text->SetLabel("a considerably longer label");
    EXPECT_GT(text->GetSize().x, before.x);
    EXPECT_EQ(text->GetSize(), wxSize(text->Backdrop().GetWidth(), text->Backdrop().GetHeight()));
    EXPECT_EQ(text->GetBestSize(), text->GetSize());
}

}  // namespace
