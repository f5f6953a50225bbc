#include "base/log.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/printable_text.h"
#include "base/text.h"

namespace {

struct LogState {
    std::mutex lock;
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
    std::string outPath;
    std::string errPath;
};

LogState& state() {
    static LogState* s = new LogState;  // never destroyed: lines may be printed during static teardown
    return *s;
}

// Removed from the front of source file names; the build already strips the source folder.
constexpr std::string_view kSourcePrefix = "";

void closeAtExit() { PL_Log_Close(); }

}  // namespace

void PL_Log_UseFile(PL_LogFile which, std::FILE* file, const std::string& path) {
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(closeAtExit); });

    std::FILE* LogState::*slot = which == PL_LogFile::Errors ? &LogState::err : &LogState::out;
    std::string LogState::*pathSlot = which == PL_LogFile::Errors ? &LogState::errPath : &LogState::outPath;
    std::lock_guard<std::mutex> guard(state().lock);
    if (state().*slot) std::fclose(state().*slot);
    state().*slot = file;
    state().*pathSlot = file ? path : "";
}

void PL_Log_Close() {
    std::lock_guard<std::mutex> guard(state().lock);
    if (state().out) std::fclose(state().out);
    if (state().err) std::fclose(state().err);
    state().out = state().err = nullptr;
    state().outPath.clear();
    state().errPath.clear();
}

bool PL_Log_Write(int level, const char* text, size_t length, PL_LogReach reach) {
    if (level > kPL_LogMaxLevel) {
        return false;
    }
    // Ordinary lines reach the terminal only when there is one; error lines always go to stderr, which
    // is where a developer watching the program looks for them.
    if (level >= 0) {
        if (reach == PL_LogReach::FileAndTerminal && isatty(STDOUT_FILENO)) {
            std::fwrite(text, 1, length, stdout);
            std::fflush(stdout);
        }
    } else {
        std::fwrite(text, 1, length, stderr);
        std::fflush(stderr);
    }
    std::lock_guard<std::mutex> guard(state().lock);
    std::FILE* target = (level == -1 && state().err) ? state().err : state().out;
    if (target) {
        std::fwrite(text, 1, length, target);
        std::fflush(target);
    }
    return true;
}

bool PL_Log_PrintFormatted(size_t bufferSize, int level, const char* sourceFile, int line, const char* function,
                           const std::string& message, PL_LogReach reach) {
    if (level > kPL_LogMaxLevel) {
        return false;
    }
    const std::string indent(level < 3 ? 0 : static_cast<size_t>(std::min(level, 9) - 2), ' ');
    std::string_view file = sourceFile ? sourceFile : "";
    if (!kSourcePrefix.empty() && PL_Str_StartsWithNoCase(file, kSourcePrefix)) {
        file.remove_prefix(kSourcePrefix.size());
        if (!file.empty() && (file.front() == '\\' || file.front() == '/')) file.remove_prefix(1);
    }
    std::string text;
    if (level == 0 || level == 1) {
        text = indent;
    } else {
        text = PL_Format("%s(%d) : %s:%s ", file, line, function ? function : "", indent);
    }
    // A message list's text ends with its line end; the line's own comes below.
    std::string_view body = message;
    while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
    // Messages carry names and texts from servers and file lists, and ordinary lines reach the terminal.
    text += PL_Text_Printable(body);
    const size_t limit = bufferSize > 1 ? bufferSize - 1 : 0;
    if (PL_Utf8_Length(text) > limit) {
        const size_t keep = limit > 3 ? limit - 3 : 0;
        text = std::string(PL_Utf8_Prefix(text, keep)) + std::string(limit - keep, '.');
    }
    text += '\n';
    return PL_Log_Write(level, text.data(), text.size(), reach);
}

std::string PL_Log_OutputPath() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().outPath;
}

std::string PL_Log_ErrorPath() {
    std::lock_guard<std::mutex> guard(state().lock);
    return state().errPath;
}

std::string PL_Log_FunctionName(const PL_SourcePlace& where) {
    // GCC gives the whole signature: "bool PL_MappedFile::Map(std::shared_ptr<PL_DiskFile>, ...)".
    std::string_view name = where.function_name();
    name = name.substr(0, name.find('('));
    const size_t space = name.rfind(' ');
    if (space != std::string_view::npos) {
        name.remove_prefix(space + 1);
    }
    return std::string(name);
}
