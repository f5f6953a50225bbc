// Skin images: the archive first, then the disk; decoded from their content whatever their name says.

#include <gtest/gtest.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include "archive/file_loaders.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "toolkit_test_support.h"
#include "ui/window/skin.h"
#include "zip_builder.h"

namespace {

// Makes single-colour PNG pictures in memory, places them in a zip behind a program file or loose
// on disk, and tells by size and colour which one the skin loader returned. The fixture makes a
// temporary folder the current one, so bare names resolve there, and puts the folder and the
// archive path back afterwards. The last test decodes the repository's icon and needs
// SWARMFIX_SOURCE_DIR in the environment.
std::string png(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
    wxImage image(width, height);
    image.SetRGB(wxRect(0, 0, width, height), r, g, b);
    wxMemoryOutputStream out;
    image.SaveFile(out, wxBITMAP_TYPE_PNG);
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

class SkinImages : public ::testing::Test {
protected:
    void SetUp() override {
        m_previous = PL_Dir_Current();
        ASSERT_TRUE(PL_Dir_SetCurrent(m_dir.path()));
    }
    void TearDown() override {
        PL_Dir_SetCurrent(m_previous);
        PL_File_SetSfxArchivePath("");
    }
    TempDir m_dir;
    std::string m_previous;
};

TEST_F(SkinImages, TheArchiveComesFirstThenTheDiskAndTheContentDecidesTheFormat) {
    const BuiltZip zip = buildZip({{"both.png", png(3, 2, 255, 0, 0)}});
    m_dir.write("program", "program" + zip.bytes);
    PL_File_SetSfxArchivePath(m_dir.file("program"));
    // Shares its name with the archive entry but is 5 by 5 and green, so a width of 3 and a red
    // value of 255 prove that the archive's copy was loaded.
    m_dir.write("both.png", png(5, 5, 0, 255, 0));
    m_dir.write("named.bmp", png(7, 1, 0, 0, 255));
    m_dir.write("garbage.png", "\xff\xd8\xff\xe0 not an image we can read");

    const wxImage both = PL_Skin_LoadImage("both.png");
    ASSERT_TRUE(both.IsOk());
    EXPECT_EQ(both.GetWidth(), 3);
    EXPECT_EQ(both.GetRed(0, 0), 255);
    const wxImage named = PL_Skin_LoadImage("named.bmp");  // PNG bytes under another name
    ASSERT_TRUE(named.IsOk());
    EXPECT_EQ(named.GetWidth(), 7);
    EXPECT_FALSE(PL_Skin_LoadImage("garbage.png").IsOk());
    EXPECT_FALSE(PL_Skin_LoadImage("missing.png").IsOk());
    EXPECT_TRUE(PL_Skin_LoadBitmap("both.png").IsOk());
    EXPECT_FALSE(PL_Skin_LoadBitmap("missing.png").IsOk());
}

}  // namespace

namespace {

TEST(SampleSkinIcon, DecodesAsTheWindowsIcon) {
    wxImage::AddHandler(new wxICOHandler);
    const wxImage icon = PL_Skin_LoadImage(sourceDir() + "/deploy/skin/Swarmfix.ico");
    ASSERT_TRUE(icon.IsOk());
    EXPECT_EQ(icon.GetWidth(), 32);
    EXPECT_EQ(icon.GetHeight(), 32);
    EXPECT_EQ(icon.GetGreen(16, 16), 179);
    EXPECT_TRUE(icon.HasAlpha());
    EXPECT_EQ(icon.GetAlpha(0, 0), 0);
}

}  // namespace
