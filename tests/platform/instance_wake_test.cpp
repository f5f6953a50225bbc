// The second start's wake-up: the running patcher's listener hears it; a stale socket left by a dead
// patcher does not stop a new listener; nobody listening is a plain false.

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/instance_wake.h"
#include "support/temp_dir.h"

using namespace std::chrono_literals;

namespace {

class InstanceWake : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) m_old = old, m_hadOld = true;
        ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    }
    void TearDown() override {
        m_hadOld ? ::setenv("XDG_RUNTIME_DIR", m_old.c_str(), 1) : ::unsetenv("XDG_RUNTIME_DIR");
    }

    bool waitFor(const std::atomic<int>& count, int value) {
        for (int i = 0; i < 200 && count < value; ++i) std::this_thread::sleep_for(10ms);
        return count == value;
    }

    TempDir runtime{"swarmfix-wake"};
    std::string m_old;
    bool m_hadOld = false;
};

TEST_F(InstanceWake, TheRunningPatcherHearsEachSecondStart) {
    EXPECT_FALSE(PL_InstanceWake_Send());  // nobody listens yet
    std::atomic<int> woken{0};
    {
        PL_InstanceWakeListener listener([&] { ++woken; });
        ASSERT_TRUE(listener.Listening());
        EXPECT_TRUE(PL_InstanceWake_Send());
        EXPECT_TRUE(PL_InstanceWake_Send());
        EXPECT_TRUE(waitFor(woken, 2));
        // A client that connects and says nothing is dropped without holding the listener for good.
        const int silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, PL_InstanceWake_Path().c_str());
        ASSERT_EQ(::connect(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_TRUE(PL_InstanceWake_Send());
        EXPECT_TRUE(waitFor(woken, 3));
        ::close(silent);
    }
    EXPECT_FALSE(PL_InstanceWake_Send());  // the listener is gone, and so is its socket
    EXPECT_FALSE(std::filesystem::exists(PL_InstanceWake_Path()));
}

TEST_F(InstanceWake, ASocketLeftByADeadPatcherIsReplaced) {
    // A listener that ended without cleaning up: its socket file stays, nobody accepts on it.
    {
        const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, PL_InstanceWake_Path().c_str());
        ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(stale);
    }
    EXPECT_FALSE(PL_InstanceWake_Send());
    std::atomic<int> woken{0};
    PL_InstanceWakeListener listener([&] { ++woken; });
    ASSERT_TRUE(listener.Listening());
    EXPECT_TRUE(PL_InstanceWake_Send());
    EXPECT_TRUE(waitFor(woken, 1));
}

}  // namespace
