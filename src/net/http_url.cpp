#include "net/http_url.h"

#include "base/text.h"

namespace {

constexpr std::string_view kSchemeEnd = "://";
constexpr std::string_view kHttp = "http://";
constexpr std::string_view kHttps = "https://";

bool SchemeMatches(std::string_view schemePart, std::string_view wanted, PL_SchemeCase schemeCase) {
    return schemeCase == PL_SchemeCase::Folded ? PL_Str_EqualsNoCase(schemePart, wanted) : schemePart == wanted;
}

bool IsHostNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool IsIpv6LiteralChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

bool ParsePort(std::string_view text, std::uint16_t& port) {
    if (text.empty() || text.size() > 5) {
        return false;
    }
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + unsigned(c - '0');
    }
    if (value == 0 || value > 65535) {
        return false;
    }
    port = std::uint16_t(value);
    return true;
}

// The host text becomes part of the URL handed to libcurl, so only characters that name a server may
// pass: a host text with '@', '/', '?', blanks or the like could otherwise redirect the request.
bool SplitHost(std::string_view host, PL_HttpUrl& out) {
    std::string_view name = host;
    std::string_view port;
    if (!host.empty() && host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos || close < 2) {
            return false;
        }
        for (char c : host.substr(1, close - 1)) {
            if (!IsIpv6LiteralChar(c)) {
                return false;
            }
        }
        name = host.substr(0, close + 1);
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return false;
            }
            port = rest.substr(1);
            if (port.empty()) {
                return false;
            }
        }
    } else {
        const size_t colon = host.find(':');
        if (colon != std::string_view::npos) {
            name = host.substr(0, colon);
            port = host.substr(colon + 1);
            if (port.empty()) {
                return false;
            }
        }
        if (name.empty()) {
            return false;
        }
        for (char c : name) {
            if (!IsHostNameChar(c)) {
                return false;
            }
        }
    }
    if (!port.empty() && !ParsePort(port, out.port)) {
        return false;
    }
    out.hostName = std::string(name);
    return true;
}

// Hides the user information of the authority that starts at `from` in text (it ends at the first
// '/', '?', '#' or blank); returns where the authority ends.
size_t hideUserInfoAt(std::string& text, size_t from) {
    size_t end = text.find_first_of("/?# \t\r\n", from);
    if (end == std::string::npos) end = text.size();
    const size_t at = text.rfind('@', end == 0 ? 0 : end - 1);
    if (at == std::string::npos || at < from || at >= end) return end;
    text.replace(from, at - from, "***");
    return from + 3 + (end - at);
}

}  // namespace

PL_HttpUrlStatus PL_HttpUrl_Parse(std::string_view url, PL_SchemeCase schemeCase, PL_HttpUrl& out) {
    out = PL_HttpUrl{};
    std::string_view rest = url;
    const size_t schemeEnd = url.find(kSchemeEnd);
    if (schemeEnd != std::string_view::npos) {
        const std::string_view schemePart = url.substr(0, schemeEnd + kSchemeEnd.size());
        out.schemePart = std::string(schemePart);
        if (SchemeMatches(schemePart, kHttps, schemeCase)) {
            out.secure = true;
        } else if (!SchemeMatches(schemePart, kHttp, schemeCase)) {
            return PL_HttpUrlStatus::BadScheme;
        }
        rest = url.substr(schemePart.size());
    }
    out.port = out.secure ? 443 : 80;

    // A slash in first place does not end a host: the whole remainder is then the host (which the
    // host check below refuses), as it is when there is no slash at all.
    const size_t slash = rest.find('/');
    if (slash != std::string_view::npos && slash > 0) {
        out.host = std::string(rest.substr(0, slash));
        out.path = std::string(rest.substr(slash));
    } else {
        out.host = std::string(rest);
    }
    if (!SplitHost(out.host, out)) {
        // Error lines show the host: a password written before it stays out of them.
        if (out.host.find('@') != std::string::npos) hideUserInfoAt(out.host, 0);
        return PL_HttpUrlStatus::BadHost;
    }
    return PL_HttpUrlStatus::Ok;
}

std::string PL_HttpUrl_Origin(const PL_HttpUrl& url) {
    std::string origin = url.secure ? std::string(kHttps) : std::string(kHttp);
    origin += url.hostName;
    origin += ':';
    origin += std::to_string(url.port);
    return origin;
}

std::string PL_HttpUrl_Shown(std::string_view url) {
    std::string shown(url);
    const size_t schemeEnd = shown.find(kSchemeEnd);
    hideUserInfoAt(shown, schemeEnd == std::string::npos ? 0 : schemeEnd + kSchemeEnd.size());
    return shown;
}

std::string PL_HttpUrl_ShownInText(std::string_view text) {
    std::string shown(text);
    for (size_t at = shown.find(kSchemeEnd); at != std::string::npos; at = shown.find(kSchemeEnd, at)) {
        at = hideUserInfoAt(shown, at + kSchemeEnd.size());
    }
    return shown;
}
