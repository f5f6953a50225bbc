#pragma once
// The URL forms the patcher understands: an optional scheme ("http://" or "https://"), a host with an
// optional ":port", and a path that runs from the first slash behind the host to the end (query
// included). Anything else is refused before a request is made.

#include <cstdint>
#include <string>
#include <string_view>

enum class PL_SchemeCase {
    Folded,  // the scheme may be written in any letter case (document fetch)
    Exact,   // the scheme must be written in lower case (object download)
};

struct PL_HttpUrl {
    std::string schemePart;  // the text up to and including the first "://", or "" without one
    bool secure = false;     // https
    std::string host;        // as written, ":port" included; this is what error lines show
    std::string hostName;    // host without the port, IPv6 literals with their brackets
    std::uint16_t port = 80;
    std::string path;  // from the first '/' behind the host to the end; "" asks for the root
};

enum class PL_HttpUrlStatus {
    Ok,
    BadScheme,  // schemePart is neither http:// nor https:// (under the given case rule)
    BadHost,    // the host text cannot name a server (empty, user information, bad port, ...)
};

PL_HttpUrlStatus PL_HttpUrl_Parse(std::string_view url, PL_SchemeCase schemeCase, PL_HttpUrl& out);

// The URL as logs and lines show it: user information before the host ("user:password@") becomes
// "***@". The patcher refuses such URLs, but the text a publisher wrote there may be a password.
std::string PL_HttpUrl_Shown(std::string_view url);
// The same for every URL with a scheme ("...://") inside a text made of other words as well.
std::string PL_HttpUrl_ShownInText(std::string_view text);

// "http://host:port" or "https://host:port", the part of a request URL that picks the server.
std::string PL_HttpUrl_Origin(const PL_HttpUrl& url);
