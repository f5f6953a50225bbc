#include "net/http_request_target.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendEscaped(std::string& out, unsigned char byte) {
    out += '%';
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0x0F];
}

bool BreaksRequestLine(unsigned char byte) { return byte <= 0x20 || byte >= 0x7F; }

bool StaysInObjectPath(unsigned char byte) {
    if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9')) {
        return true;
    }
    switch (byte) {
        case '!':
        case '$':
        case '\'':
        case '(':
        case ')':
        case '*':
        case '-':
        case '.':
        case '/':
        case ';':
        case '_':
        case '`': return true;
        default: return false;
    }
}

}  // namespace

std::string PL_Http_FetchTarget(std::string_view path) {
    if (path.empty()) {
        return "/";
    }
    std::string target;
    target.reserve(path.size());
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (BreaksRequestLine(byte)) {
            AppendEscaped(target, byte);
        } else {
            target += c;
        }
    }
    return target;
}

std::string PL_Http_EscapeObjectPath(std::string_view path) {
    if (path.empty()) {
        return "/";
    }
    std::string target;
    target.reserve(path.size() * 3);
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (StaysInObjectPath(byte)) {
            target += c;
        } else {
            AppendEscaped(target, byte);
        }
    }
    return target;
}
