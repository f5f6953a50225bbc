#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

extern char** environ;

namespace {

constexpr int kAbandonCheckMs = 50;

int remainingMilliseconds(PL_ChildProcess::Clock::time_point deadline) {
    // Rounded up, so a wait never ends before its deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - PL_ChildProcess::Clock::now());
    return left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count(), kAbandonCheckMs));
}

// Waits until the socket is ready for the given events, the deadline passes or the caller abandons.
PL_ChannelResult waitReady(int socket, short events, PL_ChildProcess::Clock::time_point deadline,
                           const std::atomic<bool>* abandon) {
    for (;;) {
        if (abandon && abandon->load()) return PL_ChannelResult::Abandoned;
        pollfd entry{socket, events, 0};
        const int timeout = remainingMilliseconds(deadline);
        const int ready = ::poll(&entry, 1, timeout);
        if (ready > 0) return PL_ChannelResult::Done;
        if (ready == 0 && timeout == 0) return PL_ChannelResult::TimedOut;
        if (ready < 0 && errno != EINTR) return PL_ChannelResult::Failed;
    }
}

}  // namespace

PL_ChildProcess::~PL_ChildProcess() { Kill(); }

int PL_ChildProcess::Start(const std::string& path, const std::vector<std::string>& arguments) {
    Kill();
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return errno;
    std::vector<std::string> args{path};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies, so only the helper's own end crosses the exec.
    posix_spawn_file_actions_adddup2(&actions, ends[1], 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
    // Nothing else of ours crosses over: not the logs, not the single-instance lock.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // A helper starts with the default signal actions, whatever this process did with them.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t child = -1;
    const int error = ::posix_spawn(&child, path.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (error != 0) {
        ::close(ends[0]);
        return error;
    }
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    m_pid = child;
    m_channel = ends[0];
    return 0;
}

PL_ChannelResult PL_ChildProcess::WriteAll(const void* data, std::size_t length, Clock::time_point deadline,
                                           const std::atomic<bool>* abandon) {
    if (m_channel < 0) return PL_ChannelResult::Closed;
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::send(m_channel, bytes, length, MSG_NOSIGNAL);
        if (n > 0) {
            bytes += n;
            length -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const PL_ChannelResult ready = waitReady(m_channel, POLLOUT, deadline, abandon);
            if (ready != PL_ChannelResult::Done) return ready;
            continue;
        }
        return errno == EPIPE || errno == ECONNRESET ? PL_ChannelResult::Closed : PL_ChannelResult::Failed;
    }
    return PL_ChannelResult::Done;
}

PL_ChannelResult PL_ChildProcess::ReadExact(void* data, std::size_t length, Clock::time_point deadline,
                                            const std::atomic<bool>* abandon) {
    if (m_channel < 0) return PL_ChannelResult::Closed;
    auto* bytes = static_cast<char*>(data);
    while (length > 0) {
        const ssize_t n = ::recv(m_channel, bytes, length, MSG_NOSIGNAL);
        if (n > 0) {
            bytes += n;
            length -= static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) return PL_ChannelResult::Closed;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            const PL_ChannelResult ready = waitReady(m_channel, POLLIN, deadline, abandon);
            if (ready != PL_ChannelResult::Done) return ready;
            continue;
        }
        return errno == ECONNRESET ? PL_ChannelResult::Closed : PL_ChannelResult::Failed;
    }
    return PL_ChannelResult::Done;
}

void PL_ChildProcess::CloseChannel() {
    if (m_channel >= 0) ::close(m_channel);
    m_channel = -1;
}

bool PL_ChildProcess::WaitForExit(std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
        int status = 0;
        const pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid || (done < 0 && errno == ECHILD)) {
            m_pid = -1;
            return true;
        }
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int PL_ChildProcess::Kill() {
    CloseChannel();
    if (m_pid <= 0) return 0;
    ::kill(m_pid, SIGKILL);
    int status = 0;
    pid_t done = -1;
    while ((done = ::waitpid(m_pid, &status, 0)) < 0 && errno == EINTR) {
    }
    m_pid = -1;
    return done > 0 && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

void PL_ChildProcess::Finish(std::chrono::milliseconds grace) {
    CloseChannel();
    if (m_pid <= 0) return;
    if (!WaitForExit(grace)) Kill();
}

namespace {

int g_channelIn = 0;
int g_channelOut = 1;

}  // namespace

bool PL_StandardChannel_Claim() {
    const int in = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    const int out = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (in < 0 || out < 0 || ::dup2(2, 1) < 0) return false;
    g_channelIn = in;
    g_channelOut = out;
    return true;
}

PL_ChannelResult PL_StandardChannel_ReadExact(void* data, std::size_t length) {
    auto* bytes = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n = ::read(g_channelIn, bytes + done, length - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return done == 0 ? PL_ChannelResult::Closed : PL_ChannelResult::Failed;
        return PL_ChannelResult::Failed;
    }
    return PL_ChannelResult::Done;
}

PL_ChannelResult PL_StandardChannel_WriteAll(const void* data, std::size_t length) {
    const auto* bytes = static_cast<const char*>(data);
    while (length > 0) {
        const ssize_t n = ::write(g_channelOut, bytes, length);
        if (n > 0) {
            bytes += n;
            length -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return errno == EPIPE ? PL_ChannelResult::Closed : PL_ChannelResult::Failed;
    }
    return PL_ChannelResult::Done;
}
