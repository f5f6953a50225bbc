#pragma once
// The diagnostic log: "<base>.stdout.log" for ordinary lines and "<base>.stderr.log" for error lines
// (level -1), UTF-8 without byte-order mark, one write and flush per line, safe from any thread.
// Lines above the maximum level (1) are dropped. Levels 0 and 1 print the message alone; other levels
// get a location prefix "file(line) : function:indent ".

#include <cstddef>
#include <string>
#include <string_view>

#include "base/format.h"

constexpr int kPL_LogMaxLevel = 1;

void PL_Log_OpenFile(const std::string& basePath);
// Closes both files (also done at process exit); lines then go to the consoles only.
void PL_Log_Close();

bool PL_Log_Write(int level, const char* text, size_t length);

// Builds the line (cut to bufferSize - 1 characters, the cut marked with "...") and writes it.
bool PL_Log_PrintFormatted(size_t bufferSize, int level, const char* sourceFile, int line, const char* function,
                           const std::string& message);

template <typename... Args>
bool PL_Log_Print(size_t bufferSize, int level, const char* sourceFile, int line, const char* function,
                  std::string_view format, const Args&... args) {
    if (level > kPL_LogMaxLevel) {
        return false;
    }
    return PL_Log_PrintFormatted(bufferSize, level, sourceFile, line, function, PL_Format(format, args...));
}

// Paths of the open log files ("" when not open); for tests and diagnostics.
std::string PL_Log_OutputPath();
std::string PL_Log_ErrorPath();
