#include "toolkit_test_support.h"

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/init.h>

#include <cstdlib>

namespace {

std::unique_ptr<PL_TestXvfb> g_xvfb;

class ToolkitEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        g_xvfb = std::make_unique<PL_TestXvfb>();
        ASSERT_TRUE(g_xvfb->Running());
        ::setenv("DISPLAY", g_xvfb->Display().c_str(), 1);
        static char name[] = "window_tests";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        wxApp::SetInstance(new wxApp);
        ASSERT_TRUE(wxEntryStart(argc, argv));
        ASSERT_TRUE(wxTheApp->CallOnInit());
        wxImage::AddHandler(new wxPNGHandler);
    }
    void TearDown() override {
        wxEntryCleanup();
        g_xvfb.reset();
    }
};

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ToolkitEnvironment);

}  // namespace

const std::string& ToolkitDisplay() { return g_xvfb->Display(); }
