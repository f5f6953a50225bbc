#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pack/pack_log.h"

// A fresh folder per test and the pack-log lines written while the test runs.
class CPackTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_dir = std::filesystem::temp_directory_path() /
                ("swarmfix-pack-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        PackLog_SetSink([this](const std::string& line) { m_log.push_back(line); });
    }
    void TearDown() override {
        PackLog_SetSink(nullptr);
        std::filesystem::remove_all(m_dir);
    }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    bool LogHas(const std::string& text) const {
        for (const std::string& line : m_log) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::string JoinedLog() const {
        std::string joined;
        for (const std::string& line : m_log) {
            joined += line + "\n";
        }
        return joined;
    }

    static std::vector<std::uint8_t> ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    static void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Text-like bytes that compress, or noise that does not.
    static std::vector<std::uint8_t> SampleData(std::size_t size, bool compressible = true, unsigned seed = 7) {
        std::mt19937 random(seed);
        std::vector<std::uint8_t> bytes(size);
        for (std::size_t i = 0; i < size; ++i) {
            bytes[i] = compressible ? static_cast<std::uint8_t>("swarmfix pack "[random() % 14])
                                    : static_cast<std::uint8_t>(random());
        }
        return bytes;
    }

    // Runs the body in a child process and tells whether it returned true. Lets a test meet a full disk
    // (LimitFileSize) without touching its own process.
    static bool RunInChild(const std::function<bool()>& body) {
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::_exit(body() ? 0 : 1);
        }
        int status = 0;
        return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    // In a child: no file may grow past this many bytes (writes beyond fail with EFBIG instead of killing
    // the process); the hard limit stays, so the soft one can be lifted again.
    static void LimitFileSize(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }

    std::filesystem::path m_dir;
    std::vector<std::string> m_log;
};
