/*
 * Checks recursive folder removal on real temporary trees. The return value and the error list are
 * separate answers: removal returns true even if some entries had to stay, and the list then names
 * them. It returns false when the folder is missing or is itself a link. Callers may pass null for
 * the list.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/error_list.h"
#include "platform/dir_remove.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

TEST(DirRemoveTree, RemovesNestedFoldersAndDotFiles) {
    TempDir dir;
    const std::string root = dir.file("Temp");
    dir.write("Temp/.hidden", "x");
    dir.write("Temp/a/b/c.txt", "x");
    dir.write("Temp/a/.d/e", "x");
    fs::create_directories(root + "/empty");
    PL_ErrorList errors;
    EXPECT_TRUE(PL_Dir_RemoveTree(root, &errors));
    EXPECT_FALSE(fs::exists(root));
    EXPECT_TRUE(errors.Entries().empty());
}

TEST(DirRemoveTree, ReadOnlyFilesStayAndAreReported) {
    TempDir dir;
    const std::string root = dir.file("Temp");
    const std::string locked = dir.write("Temp/locked.dat", "x");
    dir.write("Temp/free.dat", "x");
    ::chmod(locked.c_str(), 0444);
    PL_ErrorList errors;
    // On POSIX, deleting a file needs write permission on its folder, not on the file, so mode
    // 0444 alone would not stop an unlink. The remover itself has to honour the read-only bit.
    EXPECT_TRUE(PL_Dir_RemoveTree(root, &errors));
    EXPECT_TRUE(fs::exists(locked));
    EXPECT_FALSE(fs::exists(root + "/free.dat"));
    // One entry is for the locked file and one for the root, which cannot go while that file is in
    // it. Contents are handled before their folder, hence this order.
    ASSERT_EQ(errors.Entries().size(), 2u);
    EXPECT_EQ(errors.Entries()[0].code, 69);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the rest of the message open.
    EXPECT_EQ(errors.Entries()[0].text.rfind("DELETE_FILE_ERROR(filePath='" + locked + "'", 0), 0u);
    EXPECT_EQ(errors.Entries()[1].text.rfind("REMOVE_DIRECTORY_ERROR(dir='" + root + "'", 0), 0u);
    EXPECT_EQ(errors.LastText(), errors.Entries()[1].text);
}

TEST(DirRemoveTree, NeverFollowsLinksOutOfTheFolder) {
    TempDir dir;
    const std::string outside = dir.write("outside/keep.txt", "precious");
    const std::string root = dir.file("Temp");
    fs::create_directories(root);
    fs::create_directory_symlink(dir.file("outside"), root + "/link-to-folder");
    fs::create_symlink(outside, root + "/link-to-file");
    EXPECT_TRUE(PL_Dir_RemoveTree(root, nullptr));
    // The root can only vanish once it is empty, so this also proves that both links were deleted
    // as links.
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(readFile(outside), "precious");

    // A link given as the folder itself is not entered either.
    fs::create_directory_symlink(dir.file("outside"), dir.file("alias"));
    PL_ErrorList errors;
    EXPECT_FALSE(PL_Dir_RemoveTree(dir.file("alias"), &errors));
    EXPECT_EQ(readFile(outside), "precious");
}

TEST(DirRemoveTree, MissingFolder) {
    TempDir dir;
    PL_ErrorList errors;
    EXPECT_FALSE(PL_Dir_RemoveTree(dir.file("nope"), &errors));
    ASSERT_EQ(errors.Entries().size(), 1u);
    EXPECT_EQ(errors.Entries()[0].code, 69);
    EXPECT_EQ(errors.Entries()[0].text, "NO_FILES");
    EXPECT_FALSE(PL_Dir_RemoveTree(dir.file("nope"), nullptr));
}

TEST(DirRemoveTree, KeepsTheNamedFilesAndTheirFolders) {
    TempDir dir;
    const std::string root = dir.file("temp");
    const std::string log = dir.write("temp/Patcher.stdout.log", "log");
    const std::string nested = dir.write("temp/logs/old.log", "kept too");
    dir.write("temp/resume/game.fastresume", "x");
    dir.write("temp/logs/other.txt", "x");
    PL_ErrorList errors;
    // The root and its logs folder survive because each still holds a kept file. Unlike the
    // read-only case, staying on request is not an error, so the list must remain empty.
    EXPECT_TRUE(PL_Dir_RemoveTreeKeeping(root, {log, nested, ""}, &errors));
    EXPECT_TRUE(fs::exists(log));
    EXPECT_TRUE(fs::exists(nested));
    EXPECT_FALSE(fs::exists(root + "/resume"));
    EXPECT_FALSE(fs::exists(root + "/logs/other.txt"));
    EXPECT_TRUE(errors.Entries().empty());
}
