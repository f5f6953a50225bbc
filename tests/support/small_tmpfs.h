#pragma once
// A small file system (1 MiB) mounted for one test, to meet a full disk for real; only root can mount
// one, so tests skip when Mounted() is false.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class SmallTmpfs {
public:
    explicit SmallTmpfs(const std::string& folder) : m_folder(folder) {
        std::filesystem::create_directories(folder);
        m_mounted = ::geteuid() == 0 &&
                    std::system(("mount -t tmpfs -o size=1m swarmfix-test " + folder + " 2>/dev/null").c_str()) == 0;
    }
    ~SmallTmpfs() {
        if (m_mounted) std::system(("umount -l " + m_folder).c_str());
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool Mounted() const { return m_mounted; }

private:
    std::string m_folder;
    bool m_mounted = false;
};
