#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/instance.h"
#include "support/temp_dir.h"

namespace {

// Sets XDG_RUNTIME_DIR (or removes it for nullptr) for one test and puts the old value back.
class RuntimeFolder {
public:
    explicit RuntimeFolder(const char* folder) {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) m_old = old, m_hadOld = true;
        folder ? ::setenv("XDG_RUNTIME_DIR", folder, 1) : ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeFolder() { m_hadOld ? ::setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR"); }

private:
    std::string m_old;
    bool m_hadOld = false;
};

}  // namespace

TEST(Instance, OutsideTheRuntimeFolderTheLockCarriesTheUserId) {
    RuntimeFolder none(nullptr);
    EXPECT_EQ(PL_Instance_LockPath(),
              std::string("/tmp/") + kPL_InstanceName + "-" + std::to_string(::getuid()) + ".lock");
    RuntimeFolder empty("");
    EXPECT_EQ(PL_Instance_LockPath(),
              std::string("/tmp/") + kPL_InstanceName + "-" + std::to_string(::getuid()) + ".lock");
    RuntimeFolder own("/run/user/7");
    EXPECT_EQ(PL_Instance_LockPath(), std::string("/run/user/7/") + kPL_InstanceName + ".lock");
}

TEST(Instance, OnlyAHeldLockMeansAnotherInstance) {
    TempDir dir;
    RuntimeFolder runtime(dir.path().c_str());
    // flock locks belong to an open file: a second open of the file stands for another process.
    const int other = ::open(PL_Instance_LockPath().c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    PL_MessageList list;
    EXPECT_EQ(PL_Instance_Acquire(&list), PL_InstanceResult::HeldElsewhere);
    EXPECT_FALSE(list.HasErrors());
    ::close(other);
    EXPECT_EQ(PL_Instance_Acquire(&list), PL_InstanceResult::Acquired);
    EXPECT_EQ(PL_Instance_Acquire(&list), PL_InstanceResult::Acquired);  // held already
    PL_Instance_Release();

    RuntimeFolder missing(dir.file("missing").c_str());
    EXPECT_EQ(PL_Instance_Acquire(&list), PL_InstanceResult::Failed);
    EXPECT_EQ(list.GetText(), "Cannot open the instance lock file " + dir.file("missing/") + kPL_InstanceName +
                                  ".lock: No such file or directory\n");
}

TEST(Instance, ALinkPlantedUnderTheLockNameIsNotFollowed) {
    TempDir dir;
    RuntimeFolder runtime(dir.path().c_str());
    const std::string victim = dir.write("victim.txt", "keep");
    std::filesystem::create_symlink(victim, PL_Instance_LockPath());
    PL_MessageList list;
    EXPECT_EQ(PL_Instance_Acquire(&list), PL_InstanceResult::Failed);
    EXPECT_TRUE(list.HasErrors());
    PL_Instance_Release();
}
