// Which names a release may list, and which sets of names would meet on a system that ignores case.
#include <gtest/gtest.h>

#include "publish/release_name.h"

TEST(ReleaseName, ListsOnlyNamesThePatcherReadsBackAsTheSameFile) {
    struct Case {
        std::string name;
        bool listable;
    };
    const Case cases[] = {
        {"data/sound/ui/click.wav", true},
        {"caf\xc3\xa9/\xe5\x90\x8d\xe5\x89\x8d.txt", true},
        {"emoji\xf0\x9f\x98\x80.txt", true},
        {"odd#name?.txt", true},
        {"with blank.txt", false},
        {"tab\there", false},
        {"pack\\item.qpk", false},
        {"bell\x07", false},
        {"del\x7f", false},
        {"c1\xc2\x85", false},        // NEL, a C1 control
        {"latin1-\xe9.txt", false},   // not UTF-8
        {"overlong\xc0\xaf", false},  // "/" written the long way
        {"surrogate\xed\xa0\x80", false},
        {"/etc/passwd", false},
        {"c:boot.ini", false},  // the patcher refuses a list with a drive-qualified name
        {"x:", false},
        {"ab:c.txt", true},
        {"data/c:x", true},
        {"a/../b", false},
        {"a/./b", false},
        {"a//b", false},
        {"", false},
        {std::string(511, 'n'), true},
        {std::string(512, 'n'), false},
        {std::string(255, 'n') + "\xf0\x9f\x98\x80" + std::string(255, 'n'), false},  // 511 code points, 512 units
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PL_ReleaseName_Problem(c.name).empty(), c.listable) << c.name;
    }
}

TEST(ReleaseName, FindsNamesThatMeetWhenCaseIsIgnored) {
    EXPECT_TRUE(PL_ReleaseName_Collisions({"Data/a.txt", "data/b.txt", "README", "readme.txt"}).empty())
        << "folders that differ in case merge harmlessly";
    EXPECT_EQ(PL_ReleaseName_Collisions({"Readme.txt", "README.TXT"}).size(), 1u);
    EXPECT_EQ(PL_ReleaseName_Collisions({"\xc3\x89t\xc3\xa9.txt", "\xc3\xa9t\xc3\xa9.txt"}).size(), 1u)
        << "non-ASCII letters fold too";
    EXPECT_EQ(PL_ReleaseName_Collisions({"Data", "data/b.txt"}).size(), 1u) << "a file where a folder must be";
    EXPECT_EQ(PL_ReleaseName_Collisions({"a", "a.lz/b"}).size(), 1u) << "an object where a folder must be";
    EXPECT_EQ(PL_ReleaseName_Collisions({"CrcList/x"}).size(), 1u) << "a folder where the list is written";
    EXPECT_TRUE(PL_ReleaseName_Collisions({"crclist", "crclist.lz"}).empty()) << "objects end in .lz";
}

TEST(ReleaseName, ShowsHostileNamesWithoutTheirControlBytes) {
    EXPECT_EQ(PL_ReleaseName_Printable("caf\xc3\xa9/ok.txt"), "caf\xc3\xa9/ok.txt");
    EXPECT_EQ(PL_ReleaseName_Printable("\x1b[31mred"), "\\x1b[31mred");
    EXPECT_EQ(PL_ReleaseName_Printable("latin\xe9!"), "latin\\xe9!");
    EXPECT_EQ(PL_ReleaseName_Printable("nel\xc2\x85"), "nel\\xc2\\x85");
}
