#include "platform/instance_wake.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/instance.h"

namespace {

bool addressOf(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool sameUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == ::getuid();
}

}  // namespace

std::string PL_InstanceWake_Path() {
    std::string path = PL_Instance_LockPath();
    const size_t dot = path.rfind(".lock");
    if (dot != std::string::npos) path.resize(dot);
    return path + ".wake";
}

PL_InstanceWakeListener::PL_InstanceWakeListener(std::function<void()> onWake) : m_onWake(std::move(onWake)) {
    const std::string path = PL_InstanceWake_Path();
    sockaddr_un address;
    if (!addressOf(path, address) || ::pipe2(m_stopPipe, O_CLOEXEC) != 0) return;
    // The instance lock is ours, so a socket left at the path is a dead patcher's; only our own is
    // removed, never another user's file.
    struct stat old {};
    if (::lstat(path.c_str(), &old) == 0 && S_ISSOCK(old.st_mode) && old.st_uid == ::getuid()) ::unlink(path.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return;
    }
    m_socket = fd;
    m_thread = std::thread([this] { Serve(); });
}

PL_InstanceWakeListener::~PL_InstanceWakeListener() {
    if (m_thread.joinable()) {
        const char stop = 's';
        [[maybe_unused]] const ssize_t written = ::write(m_stopPipe[1], &stop, 1);
        m_thread.join();
    }
    if (m_socket >= 0) {
        ::close(m_socket);
        ::unlink(PL_InstanceWake_Path().c_str());
    }
    for (int fd : m_stopPipe) {
        if (fd >= 0) ::close(fd);
    }
}

void PL_InstanceWakeListener::Serve() {
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents) return;
        const int client = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        char byte = 0;
        pollfd in{client, POLLIN, 0};
        // A client that connects and says nothing holds the listener up for a second at most.
        if (sameUser(client) && ::poll(&in, 1, 1000) == 1 && ::read(client, &byte, 1) == 1 && byte == 'w') m_onWake();
        ::close(client);
    }
}

bool PL_InstanceWake_Send() {
    sockaddr_un address;
    if (!addressOf(PL_InstanceWake_Path(), address)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const char wake = 'w';
    const bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && sameUser(fd) &&
                      ::send(fd, &wake, 1, MSG_NOSIGNAL) == 1;
    ::close(fd);
    return sent;
}
