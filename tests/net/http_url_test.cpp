#include <gtest/gtest.h>

#include "net/http_request_target.h"
#include "net/http_url.h"

namespace {

struct UrlCase {
    const char* url;
    PL_SchemeCase schemeCase;
    PL_HttpUrlStatus status;
    const char* schemePart;
    const char* host;
    const char* origin;
    const char* path;
};

TEST(HttpUrl, SplitsSchemeHostPortAndPath) {
    using enum PL_HttpUrlStatus;
    const PL_SchemeCase folded = PL_SchemeCase::Folded;
    const PL_SchemeCase exact = PL_SchemeCase::Exact;
    const UrlCase cases[] = {
        {"http://127.0.0.1/a.xml", folded, Ok, "http://", "127.0.0.1", "http://127.0.0.1:80", "/a.xml"},
        {"HTTP://127.0.0.1/a.xml", folded, Ok, "HTTP://", "127.0.0.1", "http://127.0.0.1:80", "/a.xml"},
        {"HTTP://127.0.0.1/a.xml", exact, BadScheme, "HTTP://", "", "", ""},
        {"Https://127.0.0.1/a", folded, Ok, "Https://", "127.0.0.1", "https://127.0.0.1:443", "/a"},
        {"https://127.0.0.1:8443/a", exact, Ok, "https://", "127.0.0.1:8443", "https://127.0.0.1:8443", "/a"},
        {"ftp://127.0.0.1/a", folded, BadScheme, "ftp://", "", "", ""},
        {"127.0.0.1/a.xml", exact, Ok, "", "127.0.0.1", "http://127.0.0.1:80", "/a.xml"},
        {"http://127.0.0.1:8080", folded, Ok, "http://", "127.0.0.1:8080", "http://127.0.0.1:8080", ""},
        {"http://127.0.0.1:8080/d/a.xml?x=1&y=2", folded, Ok, "http://", "127.0.0.1:8080", "http://127.0.0.1:8080",
         "/d/a.xml?x=1&y=2"},
        {"http://[::1]:81/a", folded, Ok, "http://", "[::1]:81", "http://[::1]:81", "/a"},
        // The first "://" anywhere decides the scheme part.
        {"127.0.0.1/r?u=http://x", folded, BadScheme, "127.0.0.1/r?u=http://", "", "", ""},
        // Host texts that could change where the request goes are refused.
        // Error lines show the host: the user information (a password, maybe) is hidden.
        {"http://user@127.0.0.1/a", folded, BadHost, "http://", "***@127.0.0.1", "", "/a"},
        {"http://user:pw@127.0.0.1:81/a", folded, BadHost, "http://", "***@127.0.0.1:81", "", "/a"},
        {"user:pw@x@127.0.0.1", folded, BadHost, "", "***@127.0.0.1", "", ""},
        {"http://127.0.0.1:0/a", folded, BadHost, "http://", "127.0.0.1:0", "", "/a"},
        {"http://127.0.0.1:99999/a", folded, BadHost, "http://", "127.0.0.1:99999", "", "/a"},
        {"http://127.0.0.1:/a", folded, BadHost, "http://", "127.0.0.1:", "", "/a"},
        {"http:///a", folded, BadHost, "http://", "/a", "", ""},
        {"", folded, BadHost, "", "", "", ""},
    };
    for (const UrlCase& c : cases) {
        SCOPED_TRACE(c.url);
        PL_HttpUrl url;
        ASSERT_EQ(PL_HttpUrl_Parse(c.url, c.schemeCase, url), c.status);
        EXPECT_EQ(url.schemePart, c.schemePart);
        if (c.status != BadScheme) {
            EXPECT_EQ(url.host, c.host);
            EXPECT_EQ(url.path, c.path);
        }
        if (c.status == Ok) {
            EXPECT_EQ(PL_HttpUrl_Origin(url), c.origin);
        }
    }
}

TEST(HttpUrl, ShownFormsHideTheUserInformation) {
    const std::pair<const char*, const char*> urls[] = {
        {"http://127.0.0.1:81/a@b", "http://127.0.0.1:81/a@b"},
        {"http://user:pw@127.0.0.1:81/a@b", "http://***@127.0.0.1:81/a@b"},
        {"https://u:p@w@h?x@y", "https://***@h?x@y"},
        {"user:pw@127.0.0.1/v", "***@127.0.0.1/v"},
        {"", ""},
    };
    for (const auto& [url, shown] : urls) EXPECT_EQ(PL_HttpUrl_Shown(url), shown) << url;
    const std::pair<const char*, const char*> texts[] = {
        {"Failed - http://u:p@h/1/a.lz / again https://v:q@k:8/x",
         "Failed - http://***@h/1/a.lz / again https://***@k:8/x"},
        {"mail me@home, see http://h/a@b", "mail me@home, see http://h/a@b"},
        {"http://u:p@h", "http://***@h"},
        {"ends with ://", "ends with ://"},
    };
    for (const auto& [text, shown] : texts) EXPECT_EQ(PL_HttpUrl_ShownInText(text), shown) << text;
}

TEST(HttpRequestTarget, FetchSendsThePathAsWrittenButNeverBreaksTheRequestLine) {
    EXPECT_EQ(PL_Http_FetchTarget(""), "/");
    EXPECT_EQ(PL_Http_FetchTarget("/a/b.xml?x=1&y=%41#f"), "/a/b.xml?x=1&y=%41#f");
    EXPECT_EQ(PL_Http_FetchTarget("/a b\r\nX: y"), "/a%20b%0D%0AX:%20y");
    EXPECT_EQ(PL_Http_FetchTarget("/\xC3\xBC\x7F"), "/%C3%BC%7F");
}

TEST(HttpRequestTarget, ObjectPathEscapesAllButTheSafeSet) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "/"},
        {"/data/file.lz", "/data/file.lz"},
        {"/AZaz09!$'()*-./;_`", "/AZaz09!$'()*-./;_`"},
        {"/a b", "/a%20b"},
        {"/\xC3\xBC", "/%C3%BC"},
        {"/%20", "/%2520"},
        {"/a.lz?x=1", "/a.lz%3Fx%3D1"},
        {" \"#%&+,:<=>?@[\\]^{|}~", "%20%22%23%25%26%2B%2C%3A%3C%3D%3E%3F%40%5B%5C%5D%5E%7B%7C%7D%7E"},
        {"\x01\x1F\x7F\x80\xFF", "%01%1F%7F%80%FF"},
    };
    for (const auto& [path, escaped] : cases) {
        EXPECT_EQ(PL_Http_EscapeObjectPath(path), escaped) << path;
    }
}

}  // namespace
