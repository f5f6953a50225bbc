#include "app/core/one_shot_modes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/format.h"
#include "base/path.h"
#include "platform/executable.h"
#include "platform/instance.h"
#include "platform/process.h"

void PL_VersionMode_Run() {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) {
        return;
    }
    std::FILE* file = std::fopen(PL_Path_Join(cwd, "temp/version.txt").c_str(), "we");
    if (!file) {
        return;
    }
    std::fprintf(file, "r%d\n", 1);
    std::fclose(file);
}

PL_SelfCopySettings PL_SelfCopySettings::FromEnvironment() {
    PL_SelfCopySettings settings;
    if (const char* ms = std::getenv("SWARMFIX_SELF_COPY_RETRY_MS")) {
        const long value = std::strtol(ms, nullptr, 10);
        if (value >= 0 && value <= 500) settings.retryDelay = std::chrono::milliseconds(value);
    }
    return settings;
}

namespace {

bool writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

bool PL_File_CopyReplacing(const std::string& source, const std::string& target) {
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) {
        return false;
    }
    struct stat st {};
    ::fstat(in, &st);
    std::string temporary = target + ".swarmfix-XXXXXX";
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = true;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        if (!writeAll(out, buffer, static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    ::close(in);
    ok = ok && ::fchmod(out, st.st_mode & 07777) == 0 && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temporary.c_str());
    }
    return ok;
}

bool PL_SelfCopyMode_Run(const std::string& target, const std::string& urlPrefix, const PL_SelfCopySettings& settings) {
    const std::string self = PL_Platform_ExecutablePath();
    PL_Process_KillByName(target);
    bool copied = false;
    for (int attempt = 0; attempt < settings.attempts && !copied; ++attempt) {
        copied = !self.empty() && PL_File_CopyReplacing(self, target);
        if (!copied) {
            std::this_thread::sleep_for(settings.retryDelay);
        }
    }
    if (!copied) {
        return false;
    }
    std::string arguments = "-s";
    if (!urlPrefix.empty()) {
        arguments += PL_Format(" -p \"%s\"", urlPrefix);
    }
    PL_Instance_Release();
    return PL_Process_Run(target, arguments);
}
