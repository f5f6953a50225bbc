#include "app/core/arg_line.h"

#include <cstring>

#include "base/format.h"

PL_ArgLine PL_ArgLine::Build(int argc, const char* const* argv) {
    PL_ArgLine line;
    bool first = true;
    for (int i = 0; i < argc; ++i) {
        const char* arg = argv[i];
        if (!arg) {
            continue;
        }
        if (!first) {
            line.joined += ' ';
        }
        const size_t length = std::strlen(arg);
        const bool enclosed = length >= 2 && arg[0] == '"' && arg[length - 1] == '"';
        const std::string text = std::strchr(arg, ' ') && !enclosed ? PL_Format("\"%s\"", arg) : std::string(arg);
        if (first) {
            line.firstArgumentLength = text.size();
            first = false;
        }
        line.joined += text;
    }
    std::string trimmed = line.joined;
    while (!trimmed.empty() &&
           (trimmed.back() == ' ' || trimmed.back() == '\t' || trimmed.back() == '\r' || trimmed.back() == '\n')) {
        trimmed.pop_back();
    }
    size_t pos = 0;
    while (pos < trimmed.size()) {
        if (trimmed[pos] == ' ') {
            ++pos;
            continue;
        }
        size_t end;
        std::string token;
        if (trimmed[pos] == '"') {
            end = trimmed.find('"', pos + 1);
            if (end == std::string::npos) end = trimmed.size();
            token = trimmed.substr(pos + 1, end - pos - 1);
            pos = end + 1;
        } else {
            end = trimmed.find(' ', pos);
            if (end == std::string::npos) end = trimmed.size();
            token = trimmed.substr(pos, end - pos);
            pos = end;
        }
        if (!token.empty()) {
            line.tokens.push_back(std::move(token));
        }
    }
    return line;
}

std::string PL_ArgLine::ArgumentsAfterFirst() const {
    if (joined.size() <= firstArgumentLength) {
        return {};
    }
    return joined.substr(firstArgumentLength + 1);
}
