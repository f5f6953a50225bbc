#include "net/http_fetch.h"

#include <curl/curl.h>

#include <new>

#include "net/http_connection.h"
#include "net/http_error_lines.h"
#include "net/http_request_target.h"
#include "net/http_url.h"

namespace {

constexpr int kStatusOk = 200;
constexpr int kStatusNotFound = 404;

class FetchSink : public PL_HttpAnswerSink {
public:
    FetchSink(std::string& body, const std::string& path, PL_MessageList* list, std::uint64_t maxBytes,
              const PL_HttpKeepGoing& keepGoing, bool* absent)
        : m_body(body), m_path(path), m_list(list), m_maxBytes(maxBytes), m_keepGoing(keepGoing), m_absent(absent) {}

    bool KeepGoing() override { return !m_keepGoing || m_keepGoing(); }

    bool OnHead(const PL_HttpAnswerHead& head) override {
        if (head.status == kStatusNotFound && m_absent) {
            *m_absent = true;
            return false;
        }
        if (head.status != kStatusOk) {
            PL_HttpErrorLines::StatusNotOk(m_list, m_path, CURLE_OK, head.status);
            return false;
        }
        // Without a length the end of the document cannot be told from a broken connection; a length
        // beyond the limit is refused before any memory is set aside for it.
        if (!head.hasLength || head.chunked) {
            PL_HttpErrorLines::ContentLength(m_list, m_path, CURLE_OK);
            return false;
        }
        if (!head.lengthValid) {
            PL_HttpErrorLines::WrongLength(m_list, m_path, CURLE_OK);
            return false;
        }
        if (head.length > m_maxBytes) {
            PL_HttpErrorLines::TooLarge(m_list, m_path, head.length, m_maxBytes);
            return false;
        }
        m_body.clear();
        try {
            m_body.reserve(head.length);
        } catch (const std::bad_alloc&) {
            PL_HttpErrorLines::ContentLength(m_list, m_path, CURLE_OUT_OF_MEMORY);
            return false;
        }
        m_announced = head.length;
        return true;
    }

    bool OnBody(const char* data, std::size_t size) override {
        m_body.append(data, size);
        m_received += size;
        return true;
    }

    std::uint64_t Received() const { return m_received; }
    std::uint64_t Announced() const { return m_announced; }

private:
    std::string& m_body;
    const std::string& m_path;
    PL_MessageList* m_list;
    std::uint64_t m_maxBytes;
    const PL_HttpKeepGoing& m_keepGoing;
    bool* m_absent;
    std::uint64_t m_announced = 0;
    std::uint64_t m_received = 0;
};

bool fetchInto(std::string& body, const std::string& url, PL_MessageList* list, PL_HttpConnection& connection,
               const PL_HttpKeepGoing& keepGoing, bool* absent) {
    PL_HttpUrl parsed;
    switch (PL_HttpUrl_Parse(url, PL_SchemeCase::Folded, parsed)) {
        case PL_HttpUrlStatus::BadScheme: PL_HttpErrorLines::BadScheme(list, parsed.schemePart); return false;
        case PL_HttpUrlStatus::BadHost:
            PL_HttpErrorLines::ExchangeFailed(list, PL_HttpStage::Connect, parsed.host, parsed.path,
                                              CURLE_URL_MALFORMAT);
            return false;
        case PL_HttpUrlStatus::Ok: break;
    }

    PL_HttpRequest request;
    request.origin = PL_HttpUrl_Origin(parsed);
    request.target = PL_Http_FetchTarget(parsed.path);
    request.http10 = true;

    FetchSink sink(body, parsed.path, list, connection.Settings().maxDocumentBytes, keepGoing, absent);
    const PL_HttpExchangeResult result = connection.Exchange(request, sink);
    if (result.Completed() || (absent && *absent)) {
        return true;
    }
    if (result.stoppedBySink) {
        return false;  // the sink has added its line, or the caller asked to stop
    }
    if (result.stage == PL_HttpStage::Body) {
        // The answer was accepted but its body broke off (closed early, stalled, reset): a document
        // shorter than announced is damaged, never a success.
        PL_HttpErrorLines::ReadFailed(list, parsed.path, result.code, std::uint32_t(sink.Received()),
                                      std::uint32_t(sink.Announced()));
        return false;
    }
    PL_HttpErrorLines::ExchangeFailed(list, result.stage, parsed.host, parsed.path, result.code);
    return false;
}

}  // namespace

bool PL_HttpFetch(std::string& body, const std::string& url, PL_MessageList* list, PL_HttpConnection& connection,
                  const PL_HttpKeepGoing& keepGoing) {
    return fetchInto(body, url, list, connection, keepGoing, nullptr);
}

bool PL_HttpFetchIfPresent(std::string& body, bool* found, const std::string& url, PL_MessageList* list,
                           PL_HttpConnection& connection, const PL_HttpKeepGoing& keepGoing) {
    bool absent = false;
    const bool fetched = fetchInto(body, url, list, connection, keepGoing, &absent);
    *found = fetched && !absent;
    return fetched;
}

bool PL_HttpFetch(std::string& body, const std::string& url, PL_MessageList* list, const PL_HttpKeepGoing& keepGoing) {
    PL_HttpConnection connection;
    return PL_HttpFetch(body, url, list, connection, keepGoing);
}
