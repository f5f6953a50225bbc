#pragma once
// The diagnostic log: "<base>.stdout.log" for ordinary lines and "<base>.stderr.log" for error lines
// (level -1), UTF-8 without byte-order mark, one write and flush per line, safe from any thread.
// Lines above the maximum level (1) are dropped. Levels 0 and 1 print the message alone; other levels
// get a location prefix "file(line) : function:indent ". A message's control characters and stray bytes
// are written escaped (\x1b, \u009b): every line stays one line, harmless on a terminal.

#include <cstddef>
#include <cstdio>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif
#include <string>
#include <string_view>

#include "base/format.h"

constexpr int kPL_LogMaxLevel = 1;

// The log's levels by name: errors go to the error file, the others to the ordinary one; levels
// above kPL_LogMaxLevel are dropped.
enum class PL_LogLevel : int {
    Error = -1,
    Progress = 0,
    Info = 1,
    Detail = 2,
};

// The two log files. The platform layer opens them (PL_Log_OpenFile, platform/log_files.h) and hands
// them over here.
enum class PL_LogFile { Output, Errors };
// Puts the file in place of the one in use, which is closed; a null file leaves those lines to the
// consoles. The log owns the file from here on.
void PL_Log_UseFile(PL_LogFile which, std::FILE* file, const std::string& path);
// Closes both files (also done at process exit); lines then go to the consoles only.
void PL_Log_Close();

// Ordinary lines also reach the terminal, when there is one. A record (a run's summary and the names of
// its files) is for whoever reads the log later and stays off the terminal, where a console front end
// shows its own progress.
enum class PL_LogReach { FileAndTerminal, FileOnly };

bool PL_Log_Write(int level, const char* text, size_t length, PL_LogReach reach = PL_LogReach::FileAndTerminal);

// Builds the line (cut to bufferSize - 1 characters, the cut marked with "...") and writes it.
bool PL_Log_PrintFormatted(size_t bufferSize, int level, const char* sourceFile, int line, const char* function,
                           const std::string& message, PL_LogReach reach = PL_LogReach::FileAndTerminal);

template <typename... Args>
bool PL_Log_Print(size_t bufferSize, int level, const char* sourceFile, int line, const char* function,
                  std::string_view format, const Args&... args) {
    if (level > kPL_LogMaxLevel) {
        return false;
    }
    return PL_Log_PrintFormatted(bufferSize, level, sourceFile, line, function, PL_Format(format, args...));
}

// A format text with the place it was written at, so that a log line carries its file, line and
// function without the caller spelling them out.
#if defined(__cpp_lib_source_location)
using PL_SourcePlace = std::source_location;
#else
// Compilers whose library lacks std::source_location (clang 14 with libstdc++ 12) name the function
// without its class.
struct PL_SourcePlace {
    static constexpr PL_SourcePlace current(const char* file = __builtin_FILE(), int line = __builtin_LINE(),
                                            const char* function = __builtin_FUNCTION()) {
        return PL_SourcePlace{file, line, function};
    }
    constexpr const char* file_name() const { return m_file; }
    constexpr unsigned line() const { return static_cast<unsigned>(m_line); }
    constexpr const char* function_name() const { return m_function; }
    const char* m_file;
    int m_line;
    const char* m_function;
};
#endif

struct PL_LogFormat {
    template <typename Text>
    PL_LogFormat(const Text& text, PL_SourcePlace where = PL_SourcePlace::current()) : text(text), where(where) {}
    std::string_view text;
    PL_SourcePlace where;
};

// The qualified function name of a source place ("PL_MappedFile::Map"), without return type and
// parameters.
std::string PL_Log_FunctionName(const PL_SourcePlace& where);

constexpr size_t kPL_LogLineChars = 1024;

// The one form for log lines: PL_Log(PL_LogLevel::Error, "MAP_ERROR(file=%s)", path).
template <typename... Args>
bool PL_Log(PL_LogLevel level, PL_LogFormat format, const Args&... args) {
    const int value = static_cast<int>(level);
    if (value > kPL_LogMaxLevel) {
        return false;
    }
    return PL_Log_PrintFormatted(kPL_LogLineChars, value, format.where.file_name(),
                                 static_cast<int>(format.where.line()), PL_Log_FunctionName(format.where).c_str(),
                                 PL_Format(format.text, args...));
}

// An ordinary line for the log file alone (see PL_LogReach).
template <typename... Args>
bool PL_Log_Record(PL_LogFormat format, const Args&... args) {
    return PL_Log_PrintFormatted(kPL_LogLineChars, static_cast<int>(PL_LogLevel::Info), format.where.file_name(),
                                 static_cast<int>(format.where.line()), PL_Log_FunctionName(format.where).c_str(),
                                 PL_Format(format.text, args...), PL_LogReach::FileOnly);
}

// Paths of the open log files ("" when not open); for tests and diagnostics.
std::string PL_Log_OutputPath();
std::string PL_Log_ErrorPath();
