#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file_handle.h"
#include "platform/file_replace.h"
#include "platform/file_system.h"
#include "platform/file_view.h"
#include "support/temp_dir.h"

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

size_t countEntries(const std::string& folder) {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

// Runs body in a child process whose files may not grow past limit bytes (a disk that fills up), and
// returns the child's exit code.
template <typename Body>
int runWithFileSizeLimit(rlim_t limit, Body body) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead of killing the child
        const rlimit fileLimit{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &fileLimit);
        ::_exit(body() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the file system holding path writes past the page cache (it says how it wants it aligned).
bool takesDirectWrites(const std::string& path) {
    struct statx alignment {};
    return ::statx(AT_FDCWD, path.c_str(), 0, STATX_DIOALIGN, &alignment) == 0 &&
           (alignment.stx_mask & STATX_DIOALIGN) && alignment.stx_dio_offset_align > 0;
}

// Pages of the file at path that sit in the page cache, and all its pages.
std::pair<std::size_t, std::size_t> cachedPages(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0 || status.st_size == 0) {
        if (fd >= 0) ::close(fd);
        return {0, 0};
    }
    const auto length = static_cast<std::size_t>(status.st_size);
    void* view = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((length + page - 1) / page);
    std::size_t cached = 0;
    if (view != MAP_FAILED && ::mincore(view, length, resident.data()) == 0) {
        for (unsigned char r : resident) cached += r & 1;
    }
    if (view != MAP_FAILED) ::munmap(view, length);
    return {cached, resident.size()};
}

}  // namespace

TEST(FileTime, ConvertsBetweenTheUnixEpochAndTheWindowsUnitBothWays) {
    struct Case {
        std::int64_t seconds;
        long nanoseconds;
        std::uint64_t fileTime;
    };
    const Case cases[] = {
        {0, 0, 116444736000000000ull},                   // 1970-01-01
        {1700000000, 123456700, 133444736001234567ull},  // sub-second part kept at 100 ns
        {-11644473600, 0, 0},                            // 1601-01-01, the start of the unit
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PL_FileTime_FromUnix(c.seconds, c.nanoseconds), c.fileTime);
        std::int64_t seconds = 0;
        long nanoseconds = 0;
        PL_FileTime_ToUnix(c.fileTime, &seconds, &nanoseconds);
        EXPECT_EQ(seconds, c.seconds);
        EXPECT_EQ(nanoseconds, c.nanoseconds);
    }
}

TEST(FileSystem, LastWriteTimeSetIsReadBackExactlyAtTheUnit) {
    TempDir dir;
    const std::string path = dir.write("a.bin", "abc");
    const std::uint64_t when = 132000000001234567ull;
    ASSERT_TRUE(PL_File_SetLastWriteTime(path, when));
    PL_FileStatus status;
    ASSERT_TRUE(PL_FileSystem_Status(path, &status));
    EXPECT_EQ(status.lastWriteTime, when);
    EXPECT_EQ(status.size, 3u);
    EXPECT_TRUE(status.isRegular);
    EXPECT_FALSE(PL_File_SetLastWriteTime(dir.file("missing"), when));
}

TEST(FileHandle, RefusesFoldersAndMissingFilesAndReadsAtOffsets) {
    TempDir dir;
    PL_FileHandle file;
    EXPECT_FALSE(file.Open(dir.path(), PL_OpenMode::ReadExisting));
    EXPECT_FALSE(file.Open(dir.file("missing"), PL_OpenMode::ReadExisting));
    ASSERT_TRUE(file.Open(dir.file("new.bin"), PL_OpenMode::ReadWriteCreate));
    ASSERT_TRUE(file.Write("0123456789", 10));
    char buffer[4] = {};
    size_t got = 0;
    ASSERT_TRUE(file.ReadAt(8, buffer, 4, &got));
    EXPECT_EQ(got, 2u);  // short only at the end of the file
    EXPECT_EQ(std::string(buffer, got), "89");
    ASSERT_TRUE(file.Truncate(4));
    std::uint64_t size = 0;
    ASSERT_TRUE(file.Size(&size));
    EXPECT_EQ(size, 4u);
}

TEST(FileView, MapsRangesAtTheGranularityAndRefusesRangesPastTheEnd) {
    TempDir dir;
    std::string contents(3 * 65536 + 17, '\0');
    for (size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>(i * 7);
    PL_FileHandle file;
    ASSERT_TRUE(file.Open(dir.write("d.bin", contents), PL_OpenMode::ReadExisting));
    PL_FileView view;
    ASSERT_TRUE(view.Map(file, 65536 + 5, 1000, 65536, PL_MapAccess::ReadRandom));
    EXPECT_EQ(view.Lead(), 5u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.Data()), 1000), contents.substr(65536 + 5, 1000));
    EXPECT_EQ(view.MutableData(), nullptr);
    EXPECT_FALSE(view.Map(file, contents.size() - 10, 11, 65536, PL_MapAccess::ReadRandom));
    EXPECT_FALSE(view.Map(file, 0, 0, 65536, PL_MapAccess::ReadRandom));
    EXPECT_FALSE(view.IsMapped());
}

TEST(FileView, WritableMappingReachesTheFile) {
    TempDir dir;
    PL_FileHandle file;
    ASSERT_TRUE(file.Open(dir.file("w.bin"), PL_OpenMode::ReadWriteCreate));
    ASSERT_TRUE(file.Truncate(8192));
    PL_FileView view;
    ASSERT_TRUE(view.Map(file, 4096, 4096, 0, PL_MapAccess::ReadWrite));
    std::memcpy(view.MutableData(), "hello", 5);
    ASSERT_TRUE(view.Flush());
    view.Unmap();
    EXPECT_EQ(readAll(dir.file("w.bin")).substr(4096, 5), "hello");
}

TEST(ReplacingWriter, CommitReplacesTheTargetAndLeavesNoTemporaryFile) {
    TempDir dir;
    const std::string target = dir.write("config.xml", "old contents");
    ASSERT_TRUE(PL_File_ReplaceContents(target, "new", 3));
    EXPECT_EQ(readAll(target), "new");
    EXPECT_EQ(countEntries(dir.path()), 1u);
    // Ordinary permissions, not the private ones of a temporary file.
    PL_FileStatus status;
    ASSERT_TRUE(PL_FileSystem_Status(target, &status));
    EXPECT_NE(status.permissions & 0044, 0u);
}

TEST(ReplacingWriter, AnAbandonedOrFailedWriteLeavesTheOldFileWhole) {
    TempDir dir;
    const std::string target = dir.write("data.bin", "old contents");
    {
        PL_ReplacingWriter writer;
        ASSERT_TRUE(writer.Begin(target));
        ASSERT_TRUE(writer.Write("partial", 7));
    }  // dropped without Commit, as when the run stops
    EXPECT_EQ(readAll(target), "old contents");
    EXPECT_EQ(countEntries(dir.path()), 1u);

    // A disk that fills up in the middle of the write.
    const int exitCode = runWithFileSizeLimit(4096, [&] {
        const std::string big(64 * 1024, 'x');
        return PL_File_ReplaceContents(target, big.data(), big.size());
    });
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(readAll(target), "old contents");
    EXPECT_EQ(countEntries(dir.path()), 1u);

    // A folder that cannot take the temporary file.
    EXPECT_FALSE(PL_File_ReplaceContents(dir.file("no-such-folder/x"), "x", 1));
}

// What a writer killed before Commit leaves, and what only looks like it.
TEST(ReplacingWriter, RemovesTheLeftoversOfTheTargetsItIsToldAbout) {
    TempDir dir;
    TempDir outside;
    std::string leftover;
    {
        PL_ReplacingWriter writer;
        ASSERT_TRUE(writer.Begin(dir.file("level.dat")));
        leftover = writer.TemporaryPath();
        ASSERT_TRUE(writer.Write("half", 4));
        std::filesystem::create_hard_link(leftover, dir.file("kept-copy"));  // outlives the writer's cleanup
    }
    std::filesystem::rename(dir.file("kept-copy"), leftover);
    dir.write("level.dat", "old");
    dir.write("level.dat.swarmfix-Ab3xY9", "older leftover");
    dir.write("config.xml.swarmfix-Ab3xY9", "another writer's");  // not a target we name
    dir.write("level.dat.swarmfix-Ab3x", "too short");
    dir.write("level.dat.swarmfix-Ab3x.9", "not the pattern");
    const std::string victim = outside.write("victim", "outside");
    std::filesystem::create_symlink(victim, dir.file("other.dat.swarmfix-Link00"));

    std::vector<std::string> asked;
    const int removed = PL_ReplacingWriter_RemoveLeftovers(dir.path(), [&](const std::string& target) {
        asked.push_back(target);
        return target == "level.dat" || target == "other.dat";
    });
    EXPECT_EQ(removed, 2);
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_FALSE(std::filesystem::exists(dir.file("level.dat.swarmfix-Ab3xY9")));
    EXPECT_EQ(readAll(dir.file("level.dat")), "old");
    EXPECT_TRUE(std::filesystem::exists(dir.file("config.xml.swarmfix-Ab3xY9")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("level.dat.swarmfix-Ab3x")));
    EXPECT_TRUE(std::filesystem::exists(dir.file("level.dat.swarmfix-Ab3x.9")));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("other.dat.swarmfix-Link00")));  // a link is never removed
    EXPECT_EQ(readAll(victim), "outside");
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "level.dat"), 2);
    EXPECT_EQ(PL_ReplacingWriter_RemoveLeftovers(dir.file("no-such-folder"), [](const std::string&) { return true; }),
              0);
}

// Another patcher at work in the same game folder (another user's) is no killed writer: the temporary
// file it is still writing stays, and its commit puts the file in place.
TEST(ReplacingWriter, AWriterAtWorkIsNoLeftover) {
    TempDir dir;
    dir.write("level.dat", "old");
    PL_ReplacingWriter writer;
    ASSERT_TRUE(writer.Begin(dir.file("level.dat")));
    ASSERT_TRUE(writer.Write("new ", 4));
    EXPECT_EQ(PL_ReplacingWriter_RemoveLeftovers(dir.path(), [](const std::string&) { return true; }), 0);
    ASSERT_TRUE(writer.Write("level", 5));
    ASSERT_TRUE(writer.Commit(PL_Durability::Deferred)) << std::strerror(writer.LastError());
    EXPECT_EQ(readAll(dir.file("level.dat")), "new level");
}

// An installed file keeps the permission bits of the file it replaces (a game's program must stay
// executable); a new file gets the ordinary ones; a link is replaced, never a source of bits; set-id
// bits are never carried over; a release's executable gains execute bits where it has read bits.
TEST(ReplacingWriter, TheNewFileKeepsTheModeOfTheFileItReplaces) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    const unsigned fresh = 0666 & ~mask;
    const struct {
        const char* what;
        int oldMode;  // -1: no old file; -2: a link to a 0755 file
        bool addExecute;
        unsigned expected;
    } cases[] = {
        {"executable stays executable", 0755, false, 0755},
        {"private stays private", 0600, false, 0600},
        {"read-only stays read-only", 0444, false, 0444},
        {"set-id bits are dropped", 04755, false, 0755},
        {"a new file", -1, false, fresh},
        {"a link is replaced, not copied", -2, false, fresh},
        {"made executable where readable", 0640, true, 0750},
        {"a new executable", -1, true, fresh | (fresh & 0444) >> 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string target = dir.file("bin/game");
        std::filesystem::create_directories(dir.file("bin"));
        if (c.oldMode == -2) {
            const std::string real = dir.write("real", "x");
            std::filesystem::permissions(real, std::filesystem::perms(0755));
            std::filesystem::create_symlink(real, target);
        } else if (c.oldMode >= 0) {
            dir.write("bin/game", "old");
            ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.oldMode)), 0);
        }
        PL_ReplacingWriter writer;
        ASSERT_TRUE(writer.Begin(target));
        if (c.addExecute) {
            ASSERT_TRUE(writer.AddExecute());
        }
        ASSERT_TRUE(writer.Write("new", 3));
        ASSERT_TRUE(writer.Commit(PL_Durability::Deferred));
        struct stat st {};
        ASSERT_EQ(::lstat(target.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, c.expected);
    }
}

// The execute bits of a current file, set in place: never through a link, never on a folder.
TEST(FileSystem, AddExecuteSetsTheBitsWhereTheFileIsReadable) {
    TempDir dir;
    const std::string file = dir.write("tool", "x");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    EXPECT_TRUE(PL_File_AddExecute(file));
    PL_FileStatus status;
    ASSERT_TRUE(PL_FileSystem_Status(file, &status));
    EXPECT_EQ(status.permissions, 0750u);
    const std::string real = dir.write("real", "x");
    ASSERT_EQ(::chmod(real.c_str(), 0644), 0);
    std::filesystem::create_symlink(real, dir.file("link"));
    EXPECT_FALSE(PL_File_AddExecute(dir.file("link")));
    ASSERT_TRUE(PL_FileSystem_Status(real, &status));
    EXPECT_EQ(status.permissions, 0644u);
    EXPECT_FALSE(PL_File_AddExecute(dir.path()));
}

TEST(ReplacingWriter, CopyKeepsTheSourcePermissions) {
    TempDir dir;
    const std::string source = dir.write("prog", "#!/bin/sh\n");
    std::filesystem::permissions(source, std::filesystem::perms(0755));
    const std::string target = dir.write("target", "old");
    ASSERT_TRUE(PL_File_CopyReplacing(source, target));
    EXPECT_EQ(readAll(target), "#!/bin/sh\n");
    PL_FileStatus status;
    ASSERT_TRUE(PL_FileSystem_Status(target, &status));
    EXPECT_EQ(status.permissions, 0755u);
    EXPECT_FALSE(PL_File_CopyReplacing(dir.file("missing"), target));
    EXPECT_EQ(readAll(target), "#!/bin/sh\n");
}

TEST(FileSystem, RemoveInsideNeverFollowsALinkOnTheWay) {
    TempDir inside;
    TempDir outside;
    outside.write("victim/file.txt", "keep");
    std::filesystem::create_symlink(outside.file("victim"), inside.file("link"));
    inside.write("sub/file.txt", "go");

    EXPECT_EQ(PL_FileSystem_RemoveInside(inside.path(), {"link", "file.txt"}), PL_RemoveInsideResult::Failed);
    EXPECT_TRUE(std::filesystem::exists(outside.file("victim/file.txt")));
    EXPECT_EQ(PL_FileSystem_RemoveInside(inside.path(), {"sub", "file.txt"}), PL_RemoveInsideResult::Removed);
    EXPECT_EQ(PL_FileSystem_RemoveInside(inside.path(), {"sub"}), PL_RemoveInsideResult::Removed);
    // The link itself is removed as a link.
    EXPECT_EQ(PL_FileSystem_RemoveInside(inside.path(), {"link"}), PL_RemoveInsideResult::Removed);
    EXPECT_TRUE(std::filesystem::exists(outside.file("victim/file.txt")));
}

TEST(FileSystem, FolderHelpers) {
    TempDir dir;
    EXPECT_TRUE(PL_Dir_Create(dir.file("made")));
    EXPECT_TRUE(PL_Dir_Create(dir.file("made")));  // already there
    dir.write("file", "x");
    EXPECT_FALSE(PL_Dir_Create(dir.file("file")));
    EXPECT_EQ(PL_FileSystem_FolderOf("a/b/c.txt"), "a/b");
    EXPECT_EQ(PL_FileSystem_FolderOf("c.txt"), ".");
    EXPECT_EQ(PL_FileSystem_FolderOf("/c.txt"), "/");
    // Only an empty folder is removed; a file, a folder with something in it and a link stay.
    dir.write("full/inside", "x");
    std::filesystem::create_directory_symlink("made", dir.file("link"));
    for (const char* name : {"file", "full", "link", "missing"}) {
        EXPECT_FALSE(PL_Dir_RemoveIfEmpty(dir.file(name))) << name;
    }
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link")));
    EXPECT_TRUE(PL_Dir_RemoveIfEmpty(dir.file("made")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("made")));
    // A folder not made yet is asked through the nearest one that exists.
    const std::size_t nameMax = PL_FileSystem_NameMax(dir.path());
    EXPECT_GE(nameMax, 14u);
    EXPECT_EQ(PL_FileSystem_NameMax(dir.file("not/made/yet")), nameMax);
    EXPECT_EQ(PL_FileSystem_NameMax(dir.file("file")), nameMax);
}

// Large installs are written past the page cache where the file system allows it; whatever the
// alignment of the buffer, the position or the length, and on file systems without direct I/O, the
// file must come out byte for byte.
TEST(FileHandle, UncachedWritesComeOutWholeWhateverTheAlignment) {
    TempDir disk;
    std::string shm;  // tmpfs, which has no direct I/O
    if (std::filesystem::is_directory("/dev/shm")) {
        shm = "/dev/shm/swarmfix-test-uncached-" + std::to_string(::getpid());
        std::filesystem::create_directories(shm);
    }
    struct Case {
        std::size_t lead;        // bytes written the ordinary way first
        std::size_t misaligned;  // the buffer starts this far past an aligned address
        std::size_t length;
    };
    const Case cases[] = {{0, 0, (1u << 20) + 333}, {0, 0, 4 << 20}, {3, 0, (1u << 20) + 1},
                          {0, 1, 1u << 20},         {0, 0, 4095},    {0, 0, 0}};
    void* raw = ::operator new ((8u << 20) + kPL_UncachedWriteAlignment, std::align_val_t{kPL_UncachedWriteAlignment});
    auto* aligned = static_cast<char*>(raw);
    for (std::size_t i = 0; i < (8u << 20) + kPL_UncachedWriteAlignment; ++i) {
        aligned[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    for (const std::string& folder : {disk.path(), shm}) {
        if (folder.empty()) continue;
        for (const Case& c : cases) {
            const std::string path = folder + "/out.bin";
            std::filesystem::remove(path);
            PL_FileHandle file;
            ASSERT_TRUE(file.Open(path, PL_OpenMode::ReadWriteCreate));
            ASSERT_TRUE(file.Write("abc", c.lead));
            const char* data = aligned + c.misaligned;
            ASSERT_TRUE(file.WriteUncached(data, c.length)) << folder << " " << c.length;
            file.Close();
            const auto [cached, pages] = cachedPages(path);
            if (folder == disk.path() && takesDirectWrites(path) && c.lead == 0 && c.misaligned == 0 &&
                c.length >= (1u << 20)) {
                // Only the unaligned tail may have gone through the cache.
                EXPECT_LE(cached, 1u) << "of " << pages << " pages, length " << c.length;
            }
            const std::string written = readAll(path);
            ASSERT_EQ(written.size(), c.lead + c.length) << folder;
            EXPECT_EQ(written.substr(0, c.lead), std::string("abc", c.lead));
            EXPECT_TRUE(written.compare(c.lead, c.length, data, c.length) == 0)
                << folder << " lead " << c.lead << " misaligned " << c.misaligned << " length " << c.length;
        }
    }
    // A disk that fills up: the direct write fails like any other, and the old file stays whole.
    const std::string target = disk.write("data.bin", "old contents");
    const int exitCode = runWithFileSizeLimit(256 << 10, [&] {
        PL_ReplacingWriter writer;
        return writer.Begin(target) && writer.WriteUncached(aligned, 4 << 20) && writer.Commit();
    });
    EXPECT_EQ(exitCode, 1);
    EXPECT_EQ(readAll(target), "old contents");
    EXPECT_EQ(countEntries(disk.path()), 2u);  // out.bin and data.bin
    ::operator delete (raw, std::align_val_t{kPL_UncachedWriteAlignment});
    if (!shm.empty()) std::filesystem::remove_all(shm);
}

// The file a commit replaced stays readable through the handle it hands back; links and other kinds
// of file are never opened (a FIFO would block the open).
TEST(ReplacingWriter, CommitHandsBackTheReplacedFileOnlyWhenItWasARegularFile) {
    TempDir dir;
    const auto replace = [](const std::string& target, PL_FileHandle* replaced) {
        PL_ReplacingWriter writer;
        return writer.Begin(target) && writer.Write("new", 3) && writer.Commit(PL_Durability::Deferred, replaced);
    };
    const std::string target = dir.write("data.bin", "old contents");
    PL_FileHandle replaced;
    ASSERT_TRUE(replace(target, &replaced));
    ASSERT_TRUE(replaced.IsOpen());
    EXPECT_EQ(readAll(target), "new");
    char old[32] = {};
    std::size_t done = 0;
    ASSERT_TRUE(replaced.ReadAt(0, old, sizeof old, &done));
    EXPECT_EQ(std::string(old, done), "old contents");

    ASSERT_TRUE(replace(dir.file("fresh.bin"), &replaced));  // nothing replaced: any earlier handle closes
    EXPECT_FALSE(replaced.IsOpen());

    const std::string elsewhere = dir.write("elsewhere.bin", "not to be touched");
    std::filesystem::create_symlink(elsewhere, dir.file("link.bin"));
    ASSERT_TRUE(replace(dir.file("link.bin"), &replaced));
    EXPECT_FALSE(replaced.IsOpen());
    EXPECT_FALSE(std::filesystem::is_symlink(dir.file("link.bin")));
    EXPECT_EQ(readAll(elsewhere), "not to be touched");

    ASSERT_EQ(::mkfifo(dir.file("pipe").c_str(), 0600), 0);
    ASSERT_TRUE(replace(dir.file("pipe"), &replaced));
    EXPECT_FALSE(replaced.IsOpen());
    EXPECT_EQ(readAll(dir.file("pipe")), "new");
}
