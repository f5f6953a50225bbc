#pragma once
// A small file system (1 MiB unless told otherwise, as mount's size= takes it) mounted for one test, to
// meet a full disk for real; only root can mount one, so tests skip when Mounted() is false.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

class SmallTmpfs {
public:
    explicit SmallTmpfs(const std::string& folder, const std::string& size = "1m") : m_folder(folder) {
        std::filesystem::create_directories(folder);
        m_mounted =
            ::geteuid() == 0 &&
            std::system(("mount -t tmpfs -o size=" + size + " swarmfix-test " + folder + " 2>/dev/null").c_str()) == 0;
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

// The same with ext4 on a 3 MiB image through a loop device, mounted with discard: a file system that
// takes direct writes, so the installs that bypass the page cache meet the full disk too. Skipped
// (Mounted() false) without root or loop devices.
class SmallExt4 {
public:
    explicit SmallExt4(const std::string& folder) : m_folder(folder), m_image(folder + ".img") {
        std::filesystem::create_directories(folder);
        m_mounted = ::geteuid() == 0 &&
                    std::system(("truncate -s 3M " + m_image + " && mkfs.ext4 -q -F " + m_image +
                                 " >/dev/null 2>&1 && mount -o loop,discard " + m_image + " " + folder + " 2>/dev/null")
                                    .c_str()) == 0;
    }
    ~SmallExt4() {
        // A lazy unmount of a loop mount frees its loop device once the last file closes.
        if (m_mounted) std::system(("umount -l " + m_folder).c_str());
        std::filesystem::remove(m_image);
    }
    SmallExt4(const SmallExt4&) = delete;
    SmallExt4& operator=(const SmallExt4&) = delete;

    bool Mounted() const { return m_mounted; }

private:
    std::string m_folder;
    std::string m_image;
    bool m_mounted = false;
};

// An ext4 file system of 16 MiB whose image lives on a tmpfs of 2 MiB: it takes writes into the page
// cache as any disk does and fails them when they reach the image, as storage that runs out of room
// behind the file system's back does (thin provisioning, a network disk, a stick pulled out). A sync
// then reports the lost writes. Skipped (Mounted() false) without root or loop devices.
class FailingExt4 {
public:
    explicit FailingExt4(const std::string& folder)
        : m_folder(folder), m_backing(folder + ".backing", "2m"), m_image(folder + ".backing/image") {
        std::filesystem::create_directories(folder);
        m_mounted = m_backing.Mounted() &&
                    std::system(("truncate -s 16M " + m_image + " && mkfs.ext4 -q -F -O ^has_journal " + m_image +
                                 " >/dev/null 2>&1 && mount -o loop " + m_image + " " + folder + " 2>/dev/null")
                                    .c_str()) == 0;
    }
    ~FailingExt4() {
        // Before the backing tmpfs goes (members are destroyed after this body).
        if (m_mounted) std::system(("umount -l " + m_folder).c_str());
    }
    FailingExt4(const FailingExt4&) = delete;
    FailingExt4& operator=(const FailingExt4&) = delete;

    bool Mounted() const { return m_mounted; }

private:
    std::string m_folder;
    SmallTmpfs m_backing;
    std::string m_image;
    bool m_mounted = false;
};
