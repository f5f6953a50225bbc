#include "net/object_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "net/http_connection.h"
#include "net/http_error_lines.h"
#include "net/http_request_target.h"
#include "net/http_url.h"

namespace {

constexpr int kStatusOk = 200;
constexpr int kStatusPartial = 206;
constexpr int kStatusRangeNotSatisfiable = 416;
constexpr auto kStopCheckInterval = std::chrono::milliseconds(50);

// The state of one object download across its attempts; each attempt feeds one answer into it.
class ObjectReceiver : public PL_HttpAnswerSink {
public:
    ObjectReceiver(PL_ObjectStore& store, PL_DownloadHooks& hooks, const std::string& path, PL_MessageList* list,
                   std::uint64_t maxBytes)
        : m_store(store),
          m_hooks(hooks),
          m_path(path),
          m_list(list),
          m_maxBytes(maxBytes),
          m_savedFileDone(hooks.FileDoneBytes()),
          m_savedOverallDone(hooks.OverallDoneBytes()) {}

    void StartAttempt(std::uint64_t offset) {
        m_offset = offset;
        m_unsatisfiable = false;
    }

    bool OnHead(const PL_HttpAnswerHead& head) override {
        if (head.status == kStatusRangeNotSatisfiable && m_offset != 0 && !m_totalKnown) {
            AcceptUnsatisfiable(head);
            return true;
        }
        if (head.status != kStatusOk && head.status != kStatusPartial) {
            PL_HttpErrorLines::StatusNotOk(m_list, m_path, CURLE_OK, head.status);
            return false;
        }
        if (!head.hasLength || head.chunked) {
            PL_HttpErrorLines::ContentLength(m_list, m_path, CURLE_OK);
            return false;
        }
        const std::uint64_t announcedEnd = (head.status == kStatusPartial ? m_offset : 0) + head.length;
        if (head.lengthValid && announcedEnd > m_maxBytes) {
            // Refused before any memory or disk is taken for it.
            PL_HttpErrorLines::TooLarge(m_list, m_path, announcedEnd, m_maxBytes);
            return false;
        }
        if (!head.lengthValid || !AcceptsLength(head)) {
            PL_HttpErrorLines::WrongLength(m_list, m_path, CURLE_OK);
            return false;
        }
        if (head.status == kStatusPartial) {
            m_total = m_offset + head.length;
            m_position = m_offset;
        } else {
            m_total = head.length;
            m_position = 0;
            if (m_offset != 0) {
                // The server ignored the Range: everything comes again, so the counters start over.
                RestoreCounters();
            }
        }
        m_totalKnown = true;
        return m_store.Restart(m_position, m_total, m_list);
    }

    bool OnBody(const char* data, std::size_t size) override {
        if (m_unsatisfiable) {
            return true;  // the text of a refusal is not object bytes
        }
        size = std::min<std::uint64_t>(size, m_total - m_position);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
        // One store call per arrival keeps the writes large; progress and stop checks still go by chunk.
        if (size > 0 && !m_store.Append(bytes, size, m_list)) {
            return false;
        }
        while (size > 0) {
            if (!m_hooks.ShouldContinue()) {
                m_stopRequested = true;
                return false;
            }
            const std::size_t chunk = std::min(size, PL_kDownloadChunkBytes);
            m_position += chunk;
            m_hooks.FileDoneBytes() += chunk;
            m_hooks.OverallDoneBytes() += chunk;
            m_hooks.OnProgress(m_position, m_total);
            size -= chunk;
        }
        return true;
    }

    bool KeepGoing() override {
        if (!m_hooks.ShouldContinue()) {
            m_stopRequested = true;
            return false;
        }
        return true;
    }

    // Waits before the next attempt; false when a stop was requested meanwhile.
    bool WaitBeforeRetry(std::chrono::milliseconds wait) {
        const auto end = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (!m_hooks.ShouldContinue()) {
                m_stopRequested = true;
                return false;
            }
            const auto now = std::chrono::steady_clock::now();
            if (now >= end) {
                return true;
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, kStopCheckInterval));
        }
    }

    void RestoreCounters() {
        m_hooks.FileDoneBytes() = m_savedFileDone;
        m_hooks.OverallDoneBytes() = m_savedOverallDone;
    }

    bool Complete() const { return m_totalKnown && m_position >= m_total; }
    // The server could not serve the range asked for; Complete() tells whether what is held is the object.
    bool Unsatisfiable() const { return m_unsatisfiable; }
    bool StopRequested() const { return m_stopRequested; }
    std::uint64_t Position() const { return m_position; }
    std::uint64_t Total() const { return m_total; }

private:
    // A Range request for held bytes that the server cannot serve: the held bytes reach or pass the
    // object's end. When the server's size for the object is exactly what is held, the object is
    // whole; otherwise (held bytes beyond the end, no size given) what is held cannot be trusted.
    void AcceptUnsatisfiable(const PL_HttpAnswerHead& head) {
        m_unsatisfiable = true;
        if (head.rangeUnsatisfied && head.rangeComplete == m_offset && m_offset <= m_maxBytes) {
            m_position = m_total = m_offset;
            m_totalKnown = true;
            m_hooks.OnProgress(m_position, m_total);
        }
    }

    bool AcceptsLength(const PL_HttpAnswerHead& head) const {
        if (head.status != kStatusPartial) {
            return true;
        }
        // A partial answer must hold the bytes asked for, from the offset to the end of the same
        // object; anything else would be stitched into the object at the wrong place.
        if (head.hasRange) {
            if (!head.rangeValid || head.rangeFirst != m_offset || head.rangeLast + 1 != m_offset + head.length ||
                (head.rangeCompleteKnown && head.rangeComplete != head.rangeLast + 1)) {
                return false;
            }
        } else if (m_offset != 0 && !m_totalKnown) {
            // Bytes held from before this call: nothing but the range can say where these ones start.
            return false;
        }
        if (m_offset != 0 && m_totalKnown && m_offset + head.length != m_total) {
            return false;
        }
        return true;
    }

    PL_ObjectStore& m_store;
    PL_DownloadHooks& m_hooks;
    const std::string& m_path;
    PL_MessageList* m_list;
    const std::uint64_t m_maxBytes;
    const std::uint64_t m_savedFileDone;
    const std::uint64_t m_savedOverallDone;
    std::uint64_t m_offset = 0;
    std::uint64_t m_position = 0;
    std::uint64_t m_total = 0;
    bool m_totalKnown = false;
    bool m_unsatisfiable = false;
    bool m_stopRequested = false;
};

}  // namespace

int PL_HttpTransferObject(PL_ObjectStore& store, const std::string& url, PL_MessageList* list, PL_DownloadHooks& hooks,
                          PL_HttpConnection& connection, std::uint64_t maxBytes) {
    const PL_HttpSettings& settings = connection.Settings();
    PL_HttpUrl parsed;
    const PL_HttpUrlStatus urlStatus = PL_HttpUrl_Parse(url, PL_SchemeCase::Exact, parsed);
    if (urlStatus == PL_HttpUrlStatus::BadScheme) {
        PL_HttpErrorLines::BadScheme(list, parsed.schemePart);
        return PL_kDownloadBadScheme;
    }
    if (urlStatus == PL_HttpUrlStatus::BadHost) {
        PL_HttpErrorLines::ExchangeFailed(list, PL_HttpStage::Connect, parsed.host, parsed.path, CURLE_URL_MALFORMAT);
        return PL_kDownloadFailed;
    }
    std::uint64_t offset = 0;
    if (!store.Open(parsed.path, &offset, list)) {
        return PL_kDownloadFailed;
    }

    PL_HttpRequest request;
    request.origin = PL_HttpUrl_Origin(parsed);
    request.target = PL_Http_EscapeObjectPath(parsed.path);
    request.http10 = false;

    ObjectReceiver receiver(store, hooks, parsed.path, list, std::min(settings.maxObjectBytes, maxBytes));
    int resumptionsLeft = settings.maxResumptions;
    for (;;) {
        request.rangeFrom = offset;
        receiver.StartAttempt(offset);
        const PL_HttpExchangeResult result = connection.Exchange(request, receiver);
        if (result.Completed() && receiver.Complete()) {
            return PL_kDownloadComplete;
        }
        if (receiver.StopRequested() || result.stoppedBySink) {
            break;  // a stop ends quietly; a refused answer or a failed store has added its line
        }
        if (!result.Completed() && result.stage != PL_HttpStage::Body) {
            PL_HttpErrorLines::ExchangeFailed(list, result.stage, parsed.host, parsed.path, result.code);
            break;
        }
        if (receiver.Unsatisfiable()) {
            if (receiver.Complete()) {
                return PL_kDownloadComplete;
            }
            // Only the first answer can be refused this way, so starting over happens at most once.
            if (!store.Restart(0, 0, list)) {
                break;
            }
            offset = 0;
            continue;
        }
        // The answer was accepted but its body broke off before the end of the object.
        PL_HttpErrorLines::ReadFailed(list, parsed.path, result.code, std::uint32_t(receiver.Position()),
                                      std::uint32_t(receiver.Total()));
        if (resumptionsLeft <= 0 || !receiver.WaitBeforeRetry(settings.retryWait)) {
            break;
        }
        --resumptionsLeft;
        offset = receiver.Position();
    }
    receiver.RestoreCounters();
    return PL_kDownloadFailed;
}
