#include "pack/pack_log.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "pack/file_base.h"
#include "platform/file_handle.h"

namespace {

constexpr std::size_t kMaxLogLine = 1024;

std::mutex& LogMutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const std::string&)>& LogSink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}

// Formats into a bounded buffer: a longer message is cut, never overruns.
std::string FormatBounded(const char* format, va_list args) {
    char buffer[kMaxLogLine];
    int written = std::vsnprintf(buffer, sizeof(buffer), format, args);
    if (written < 0) {
        return std::string();
    }
    return std::string(buffer, std::min<std::size_t>(static_cast<std::size_t>(written), sizeof(buffer) - 1));
}

void WriteStampedLine(const std::string& message) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    auto ticks =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    std::fprintf(stderr, "%02d%02d %02d:%02d:%05d :: %s\n", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                 local.tm_min, static_cast<int>(ticks % 60000), message.c_str());
    std::fflush(stderr);
}

struct SWriteLog {
    std::string fileName;
    PL_FileHandle file;
};

SWriteLog& WriteLog() {
    static SWriteLog log;
    return log;
}

}  // namespace

void log_message(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string message = FormatBounded(format, args);
    va_end(args);
    // Messages may carry their own line end; the log adds exactly one.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
        message.pop_back();
    }
    std::lock_guard<std::mutex> lock(LogMutex());
    if (LogSink()) {
        LogSink()(message);
    } else {
        WriteStampedLine(message);
    }
}

void PackLog_SetSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(LogMutex());
    LogSink() = std::move(sink);
}

void PackWriteLog_SetFileName(const std::string& fileName) {
    std::lock_guard<std::mutex> lock(LogMutex());
    SWriteLog& log = WriteLog();
    log.file.Close();
    log.fileName = fileName;
}

void write_log(const char* format, ...) {
    std::lock_guard<std::mutex> lock(LogMutex());
    SWriteLog& log = WriteLog();
    if (log.fileName.empty()) {
        return;
    }
    if (!log.file.IsOpen()) {
        // A new log each time a name is set, as a file opened for writing starts empty.
        if (!log.file.Open(PackPath_ToNative(log.fileName), PL_OpenMode::ReadWriteCreate) || !log.file.Truncate(0)) {
            log.file.Close();
            return;
        }
    }
    va_list args;
    va_start(args, format);
    std::string line = FormatBounded(format, args);
    va_end(args);
    log.file.Write(line.data(), line.size());
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}
