#include "platform/log_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "base/log.h"
#include "base/text.h"

namespace {

// Not inherited by the programs we start.
std::FILE* openLog(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "w");
    if (!file) ::close(fd);
    return file;
}

void openInto(PL_LogFile which, const std::string& path, const char* failureFormat) {
    std::FILE* opened = openLog(path);
    PL_Log_UseFile(which, opened, path);
    if (!opened) {
        PL_Log_Print(1024, 1, __FILE__, __LINE__, "PL_Log_OpenFile", failureFormat, path);
    }
}

}  // namespace

void PL_Log_OpenFile(const std::string& basePath) {
    openInto(PL_LogFile::Errors, std::string(PL_Utf8_Prefix(basePath + ".stderr.log", 511)),
             "PL_LOG_OPEN_FILE.OPEN_STDERR_LOG(errPath='%s').FSOPEN_ERROR");
    openInto(PL_LogFile::Output, std::string(PL_Utf8_Prefix(basePath + ".stdout.log", 511)),
             "PL_LOG_OPEN_FILE.OPEN_STDOUT_LOG(outPath='%s').FSOPEN_ERROR");
}
