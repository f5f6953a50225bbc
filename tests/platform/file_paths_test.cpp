/*
 * Checks the path helpers in three independent tests. The first runs a table of literal paths
 * through the inside and relative checks. The other two build real folders, links and files in a
 * temporary folder, because their results depend on what is on disk.
 */
#include "platform/file_paths.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "support/temp_dir.h"

namespace fs = std::filesystem;

TEST(FilePaths, InsideAndRelativeGoByComponents) {
    struct Case {
        const char* path;
        const char* folder;
        bool inside;
        const char* relative;
    };
    // From /g/data/z to /g/data/x/y the shared part is /g/data, so one ".." leaves z and x/y
    // follows.
    const Case cases[] = {
        {"/g/data/a.bin", "/g/data", true, "a.bin"},
        {"/g/data", "/g/data", true, "."},
        {"/g/database/a.bin", "/g/data", false, "../database/a.bin"},  // a longer name is not inside
        {"/g/a.bin", "/g/data", false, "../a.bin"},
        {"/g/data/x/y", "/g/data/z", false, "../x/y"},
        {"d/e/f", "d/e", true, "f"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " / " + c.folder);
        EXPECT_EQ(PL_Path_IsInside(c.path, c.folder), c.inside);
        EXPECT_EQ(PL_Path_RelativeTo(c.path, c.folder), c.relative);
    }
}

TEST(FilePaths, ResolvedFollowsLinksOfExistingFoldersAndNormalises) {
    TempDir dir;
    // The temporary folder's own path may pass through a link, so expected values start from its
    // resolved form.
    const std::string real = PL_Path_Resolved(dir.path());
    fs::create_directories(dir.file("real/sub"));
    fs::create_directory_symlink(dir.file("real"), dir.file("link"));
    // new.bin does not exist: the link before it is still followed and the missing name is kept.
    EXPECT_EQ(PL_Path_Resolved(dir.file("link/sub/new.bin")), real + "/real/sub/new.bin");
    EXPECT_EQ(PL_Path_Resolved(dir.file("real//sub/../sub/./x")), real + "/real/sub/x");
    EXPECT_EQ(PL_Path_Resolved(dir.file("missing/../real")), real + "/real");
    // A relative path is taken from the current folder.
    EXPECT_EQ(PL_Path_Resolved("a/b"), PL_Path_Resolved(fs::current_path().string()) + "/a/b");
}

TEST(FilePaths, CreateAllMakesTheMissingParentsAndReportsWhatStandsInTheWay) {
    TempDir dir;
    // Starts nonzero so that the 0 below proves success writes it.
    int error = -1;
    EXPECT_TRUE(PL_Dir_CreateAll(dir.file("a/b/c"), &error));
    EXPECT_EQ(error, 0);
    EXPECT_TRUE(fs::is_directory(dir.file("a/b/c")));
    EXPECT_TRUE(PL_Dir_CreateAll(dir.file("a/b/c"), &error));  // already there
    dir.write("file", "x");
    EXPECT_FALSE(PL_Dir_CreateAll(dir.file("file/d"), &error));
    EXPECT_EQ(error, ENOTDIR);
}
