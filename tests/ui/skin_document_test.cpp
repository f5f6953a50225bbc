// The skin file's rules: attribute conversions, the two boolean rules, type matching, patch.cfg
// overrides and where the file and its images are looked for.

#include <gtest/gtest.h>

#include "archive/file_loaders.h"
#include "base/locale_table.h"
#include "base/message_list.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"
#include "support/test_env.h"
#include "ui/skin/patch_cfg.h"
#include "ui/skin/skin_document.h"
#include "zip_builder.h"

namespace {

// Feeds small skin texts and override lines to the skin parser and compares the result with
// expected values. The helpers parse and one wrap a fragment in a valid root element, so a test
// can state just the attributes it cares about. The fixture further down goes through
// PL_SkinFile_Parse instead, whose result depends on two process-wide settings, the current folder
// and the archive path, so both must be set before the call. The locale table is shared as well: a
// test sets its strings before it parses. The last test reads the repository's own skin and needs
// SWARMFIX_SOURCE_DIR in the environment.
const char* kMarker = "-swarmfixer";

// The context is taken by value, so the marker can be filled in without touching the caller's
// copy, and a marker the caller did set is kept. The root carries background_image because a bare
// root element is rejected. The checks are EXPECT because ASSERT does not compile in a function
// that returns a value.
PL_SkinDocument parse(const std::string& controls, PL_SkinParseContext context = {}) {
    if (context.launcherMarker.empty()) context.launcherMarker = kMarker;
    PL_SkinDocument document;
    PL_MessageList messages;
    const std::string xml = "<skin background_image=\"bg\">" + controls + "</skin>";
    EXPECT_TRUE(PL_SkinDocument_Parse(xml, context, document, messages)) << xml;
    EXPECT_FALSE(messages.HasErrors());
    return document;
}

// A wrong control count gives back an empty description rather than indexing an empty vector, so
// the test reports a failure instead of crashing.
PL_SkinControlDesc one(const std::string& attributes) {
    const PL_SkinDocument d = parse("<control type=\"text\" id=\"T\" " + attributes + "/>");
    EXPECT_EQ(d.controls.size(), 1u);
    return d.controls.empty() ? PL_SkinControlDesc{} : d.controls[0];
}

TEST(SkinColor, IsStoredBlueGreenRedAndZeroMeansNotGiven) {
    const struct {
        const char* text;
        std::uint32_t stored;
        bool wellFormed;
    } cases[] = {
        {"#c7b69b", 0x9BB6C7, true},
        {"#C7B69B", 0x9BB6C7, true},
        {"#ff0000", 0x0000FF, true},
        {"#0000ff", 0xFF0000, true},
        {"#000000", 0, true},
        {"#fff", 0xFF0F00, false},     // three digits read as the number 0x000fff
        {"#12345g", 0x452301, false},  // digits up to the first other character: 0x012345
        {"red", 0xED0000, false},      // the first character is skipped whatever it is: 0x0000ed
        {"#", 0, false},
        {"", 0, false},
    };
    for (const auto& c : cases) {
        bool wellFormed = !c.wellFormed;
        EXPECT_EQ(PL_SkinColor_Parse(c.text, &wellFormed), c.stored) << c.text;
        EXPECT_EQ(wellFormed, c.wellFormed) << c.text;
    }
    EXPECT_EQ(one("color=\"#c7b69b\" bg_color=\"#010203\"").color, 0x9BB6C7u);
    EXPECT_EQ(one("color=\"#c7b69b\" bg_color=\"#010203\"").bg_color, 0x030201u);
    EXPECT_EQ(one("color=\"#000000\"").color, 0u);
}

// The value "0" shows the difference: enable_on_complete="0" is false, but bold="0" turns bold on,
// because a given style is off here just for the exact lower-case "false". An attribute with an
// empty value counts as true under both rules.
TEST(SkinBooleans, EnableOnCompleteAndFontStylesFollowDifferentRules) {
    const struct {
        const char* value;  // nullptr: attribute absent
        bool enableOnComplete;
        bool style;
    } cases[] = {
        {nullptr, false, false}, {"false", false, false}, {"FALSE", false, true}, {"False", false, true},
        {"0", false, true},      {"true", true, true},    {"1", true, true},      {"", true, true},
    };
    for (const auto& c : cases) {
        const std::string v = c.value ? c.value : "";
        const std::string flag = c.value ? "enable_on_complete=\"" + v + "\"" : "";
        const std::string style = c.value ? "italic=\"" + v + "\" bold=\"" + v + "\"" : "";
        EXPECT_EQ(one(flag).EnabledOnComplete(), c.enableOnComplete) << v;
        const PL_SkinControlDesc d = one(style);
        EXPECT_EQ(d.font.italic, c.style) << v;
        EXPECT_EQ(d.font.bold, c.style) << v;
        // The font becomes valid through the presence of a style attribute, not its value:
        // italic="false" still makes a font.
        EXPECT_EQ(d.font.valid, c.value != nullptr) << v;
    }
}

// A size of 0 and an empty face name stand for properties the skin did not give, so whoever
// applies the font must test for them first.
TEST(SkinFont, AnyFontAttributeMakesAFontThatChangesOnlyWhatIsGiven) {
    EXPECT_FALSE(one("").font.valid);
    const PL_SkinFont size = one("fontsize=\"14pt\"").font;
    EXPECT_TRUE(size.valid);
    // The number is read up to the first other character, so the unit in "14pt" is dropped.
    EXPECT_EQ(size.pointSize, 14);
    EXPECT_EQ(size.faceName, "");
    EXPECT_FALSE(size.bold);
    const PL_SkinFont face = one("font=\"DejaVu Sans\" bold=\"true\"").font;
    EXPECT_EQ(face.faceName, "DejaVu Sans");
    EXPECT_EQ(face.pointSize, 0);
    EXPECT_TRUE(face.bold);
    EXPECT_FALSE(face.italic);
}

TEST(SkinControls, TypesMatchIgnoringCaseAndOnlyFromTheFirstControlElementOn) {
    const PL_SkinDocument d = parse("<button type=\"button\" id=\"BEFORE\"/>"
                                    "<control type=\"Gauge\" id=\"G\"/>"
                                    "<control type=\"slider\" id=\"UNKNOWN\"/>"
                                    "<control id=\"NOTYPE\"/>"
                                    "<control type=\"button\"/>"
                                    "<item type=\"BUTTON\" id=\"B\"/>"
                                    "<control type=\"iframe\" id=\"F\"/>"
                                    "<control type=\"TEXT\" id=\"T\"/>");
    ASSERT_EQ(d.controls.size(), 4u);
    EXPECT_EQ(d.controls[0].id, "G");
    EXPECT_EQ(d.controls[0].type, PL_SKIN_GAUGE);
    EXPECT_EQ(d.controls[1].id, "B");
    EXPECT_EQ(d.controls[1].type, PL_SKIN_BUTTON);
    EXPECT_EQ(d.controls[2].type, PL_SKIN_IFRAME);
    EXPECT_EQ(d.controls[3].type, PL_SKIN_TEXT);
}

TEST(SkinControls, AttributesAreReadAsTheSkinWritesThem) {
    // The strings must be in the table before parse runs, because the descriptions hold the
    // translated text and not the key.
    PL_LocaleTable::Set("SKIN_TEST_LABEL", "Play now");
    PL_LocaleTable::Set("SKIN_TEST_URL", "http://127.0.0.1/news");
    PL_SkinParseContext context;
    context.basePath = "skins/";
    const PL_SkinDocument d = parse(
        "<control type=\"button\" id=\"START\" image=\"start\" text=\"SKIN_TEST_LABEL\" x=\"12\" y=\"-3\""
        " width=\"90\" height=\"abc\" sec_key=\"k\xc3\xa9y\" link_url=\"SKIN_TEST_URL\"/>"
        "<control type=\"button\" id=\"RUN\" exec_path=\"tools/run.sh\" exec_args=\"--fast\" text=\"NO_SUCH_KEY\"/>",
        context);
    ASSERT_EQ(d.controls.size(), 2u);
    const PL_SkinControlDesc& start = d.controls[0];
    // The base path is put in front as it stands, so it has to bring its own slash. The background
    // also gets the .png ending here, while a control's image keeps its bare name for endings
    // added later.
    EXPECT_EQ(d.backgroundPath, "skins/bg.png");
    EXPECT_EQ(start.image, "skins/start");
    EXPECT_EQ(start.text, "Play now");
    EXPECT_EQ(start.link_url, "http://127.0.0.1/news");
    EXPECT_EQ(start.x, 12);
    EXPECT_EQ(start.y, -3);
    EXPECT_EQ(start.width, 90);
    // Text that does not begin with a number gives 0 instead of an error.
    EXPECT_EQ(start.height, 0);
    EXPECT_EQ(start.sec_key, "k\xc3\xa9y");
    // START gives neither exec_path nor exec_args and receives a space plus the marker. RUN gives
    // both and keeps its own arguments without a marker.
    EXPECT_EQ(start.exec_args, std::string(" ") + kMarker);
    // One space and the 11 characters of the marker make 12.
    EXPECT_EQ(start.exec_args.size(), 12u);
    const PL_SkinControlDesc& run = d.controls[1];
    EXPECT_EQ(run.exec_path, "tools/run.sh");
    EXPECT_EQ(run.exec_args, "--fast");
    // A key without an entry in the locale table stands for itself.
    EXPECT_EQ(run.text, "NO_SUCH_KEY");
    // A missing image stays empty even though a base path is set; otherwise it would look like an
    // image named "skins/".
    EXPECT_EQ(run.image, "");
}

// The five texts are an unclosed root, nothing at all, a comment without an element, a root
// without background_image and plain words. They share one message, and GetText ends it with a
// line break.
TEST(SkinDocument, BrokenOrIncompleteDocumentsFailWithTheParsingError) {
    PL_LocaleTable::Set("XML_PARSING_ERROR", "damaged skin");
    for (const char* xml : {"<skin background_image=\"bg\">", "", "<!-- nothing -->", "<skin/>", "not xml"}) {
        PL_SkinDocument document;
        PL_MessageList messages;
        EXPECT_FALSE(PL_SkinDocument_Parse(xml, PL_SkinParseContext{}, document, messages)) << xml;
        EXPECT_EQ(messages.GetText(), "damaged skin\n") << xml;
    }
}

TEST(PatchCfg, LinesKeysAndValues) {
    PL_PatchCfgList list;
    PL_PatchCfg_Parse("# a comment\r\n"
                      "  IFRAME_MAIN :  http://127.0.0.1:8080/news?a=b  \r\n"
                      "no colon here\n"
                      "\t#IFRAME_MAIN: http://commented\n"
                      "EMPTY:\n"
                      "IFRAME_MAIN: http://later\n",
                      list);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].key, "IFRAME_MAIN");
    EXPECT_EQ(list[0].value, "http://127.0.0.1:8080/news?a=b");
    ASSERT_NE(PL_PatchCfg_Find(list, "IFRAME_MAIN"), nullptr);
    EXPECT_EQ(*PL_PatchCfg_Find(list, "IFRAME_MAIN"), "http://later");
    EXPECT_EQ(*PL_PatchCfg_Find(list, "EMPTY"), "");
    EXPECT_EQ(PL_PatchCfg_Find(list, "iframe_main"), nullptr);
}

TEST(PatchCfg, ALongLineIsReadAsSeveralLinesOf255Characters) {
    // The first 255 characters carry no colon; the rest is read as a line of its own.
    const std::string line = std::string(255, 'x') + "KEY: value\n";
    PL_PatchCfgList list;
    PL_PatchCfg_Parse(line, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].key, "KEY");
    // Parsing replaces the list, as its size is 1 again. The first 255 characters are "K: " and
    // 252 v's; the other 48 v's form a line without a colon and are dropped.
    PL_PatchCfg_Parse("K: " + std::string(300, 'v'), list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].value.size(), 252u);
}

TEST(PatchCfg, OverridesTheLinkOfTheControlWithThatIdOnlyWhenItHasALink) {
    PL_SkinParseContext context;
    PL_PatchCfg_Parse("IFRAME_MAIN: http://127.0.0.1:9/x\nPLAIN: http://127.0.0.1:9/y\n", context.overrides);
    const PL_SkinDocument d = parse("<control type=\"iframe\" id=\"IFRAME_MAIN\" link_url=\"SOME_KEY\"/>"
                                    "<control type=\"button\" id=\"PLAIN\"/>",
                                    context);
    ASSERT_EQ(d.controls.size(), 2u);
    EXPECT_EQ(d.controls[0].link_url, "http://127.0.0.1:9/x");
    EXPECT_EQ(d.controls[1].link_url, "");
}

// The file lookup changes the current folder and the archive path; both are put back.
class SkinFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousFolder = PL_Dir_Current();
        ASSERT_TRUE(PL_Dir_SetCurrent(m_dir.path()));
    }
    void TearDown() override {
        PL_Dir_SetCurrent(m_previousFolder);
        PL_File_SetSfxArchivePath("");
    }
    // Outlives TearDown, so the process has already left this folder when the object is destroyed.
    TempDir m_dir;
    std::string m_previousFolder;
};

TEST_F(SkinFileTest, WithoutAnArchiveTheSkinFolderIsReadAndNamesItsImages) {
    m_dir.write("program", "no archive here");
    PL_File_SetSfxArchivePath(m_dir.file("program"));
    m_dir.write("LauncherSkin/skin.xml",
                "<s background_image=\"bg\"><control type=\"gauge\" id=\"G\" image=\"bar\"/></s>");
    m_dir.write("patch.cfg", "");
    PL_SkinDocument d;
    PL_MessageList messages;
    ASSERT_TRUE(PL_SkinFile_Parse("LauncherSkin", kMarker, d, messages));
    EXPECT_EQ(d.backgroundPath, "LauncherSkin/bg.png");
    ASSERT_EQ(d.controls.size(), 1u);
    EXPECT_EQ(d.controls[0].image, "LauncherSkin/bar");
}

// The zip is appended to other bytes, so the archive has to be found even though it does not start
// at offset 0. The two skins name different backgrounds, which shows which one was read.
TEST_F(SkinFileTest, WithAnArchiveImagesAreBareAndTheArchiveSkinWinsOverTheDisk) {
    const BuiltZip zip = buildZip({{"skin.xml", "<s background_image=\"zipbg\"/>"}});
    m_dir.write("program", "program bytes" + zip.bytes);
    PL_File_SetSfxArchivePath(m_dir.file("program"));
    m_dir.write("skin.xml", "<s background_image=\"diskbg\"/>");
    PL_SkinDocument d;
    PL_MessageList messages;
    ASSERT_TRUE(PL_SkinFile_Parse("LauncherSkin", kMarker, d, messages));
    EXPECT_EQ(d.backgroundPath, "zipbg.png");
}

// The archive is readable but has no skin.xml. The one beside the program is then preferred to the
// one in LauncherSkin, and image names stay bare.
TEST_F(SkinFileTest, AnArchiveWithoutASkinFallsBackToTheProgramFolder) {
    const BuiltZip zip = buildZip({{"Swarmfix.url.xml", "<x/>"}});
    m_dir.write("program", "program bytes" + zip.bytes);
    PL_File_SetSfxArchivePath(m_dir.file("program"));
    m_dir.write("skin.xml", "<s background_image=\"diskbg\"><control type=\"button\" id=\"B\" image=\"b\"/></s>");
    m_dir.write("LauncherSkin/skin.xml", "<s background_image=\"folderbg\"/>");
    PL_SkinDocument d;
    PL_MessageList messages;
    ASSERT_TRUE(PL_SkinFile_Parse("LauncherSkin", kMarker, d, messages));
    EXPECT_EQ(d.backgroundPath, "diskbg.png");
    ASSERT_EQ(d.controls.size(), 1u);
    EXPECT_EQ(d.controls[0].image, "b");
}

TEST_F(SkinFileTest, NoSkinAnywhereFailsWithTheNoSkinError) {
    PL_LocaleTable::Set("ERROR_NO_SKIN", "no skin");
    m_dir.write("program", "no archive here");
    PL_File_SetSfxArchivePath(m_dir.file("program"));
    PL_SkinDocument d;
    PL_MessageList messages;
    EXPECT_FALSE(PL_SkinFile_Parse("LauncherSkin", kMarker, d, messages));
    EXPECT_EQ(messages.GetText(), "no skin\n");
}

}  // namespace

namespace {

// The sample skin in the repository: every control is read and every image it names exists.
TEST(SampleSkin, EveryControlIsReadAndEveryImageExists) {
    const std::string folder = sourceDir() + "/deploy/skin/";
    PL_SkinParseContext context;
    context.basePath = folder;
    context.launcherMarker = kMarker;
    PL_SkinDocument d;
    PL_MessageList messages;
    ASSERT_TRUE(PL_SkinDocument_Parse(readFile(folder + "skin.xml"), context, d, messages));
    EXPECT_EQ(d.controls.size(), 11u);
    EXPECT_FALSE(readFile(d.backgroundPath).empty());
    for (const PL_SkinControlDesc& c : d.controls) {
        const char* suffix = c.type == PL_SKIN_GAUGE ? ".png" : c.type == PL_SKIN_BUTTON ? "_up.png" : nullptr;
        if (suffix) {
            EXPECT_FALSE(readFile(c.image + suffix).empty()) << c.id;
        }
    }
}

}  // namespace
