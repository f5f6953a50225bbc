#pragma once
// A small HTTP server inside the test process, on a free 127.0.0.1 port, for the answers a real
// server will not give: connections closed after N bytes, Range ignored, wrong ranges, missing
// lengths, chunked bodies, error statuses and silence. A handler decides each answer; requests are
// recorded so tests can check what the client sent. Connections stay open between requests unless
// the answer says otherwise, so keep-alive can be observed.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct PL_TestHttpRequest {
    std::string method;
    std::string target;
    std::string version;
    std::vector<std::pair<std::string, std::string>> headers;
    int connection = 0;  // 0 for the first accepted connection, 1 for the next, ...

    // The value of the first header of that name (any letter case), or "" when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
    // N of "Range: bytes=N-", when the request has such a header.
    std::optional<std::uint64_t> RangeStart() const;
};

struct PL_TestHttpResponse {
    // Status line and header lines, each ending in CRLF; the blank line is added. When empty, nothing
    // at all is sent and the connection is closed (a server that never answers properly).
    std::string head;
    std::string body;  // sent as it stands (a chunked body must carry its own coding)
    // Send only this many body bytes ...
    std::size_t sendBodyBytes = std::string::npos;
    // ... then stay silent this long (a stall) ...
    std::chrono::milliseconds silenceAfter{0};
    // ... and close the connection when true (always when the body was cut).
    bool close = false;
    // Stay silent this long before sending anything.
    std::chrono::milliseconds silenceBefore{0};
    // When not 0: the body bytes behind sendBodyBytes (all of them when it is not set) follow one at a
    // time, this far apart (a server that trickles).
    std::chrono::milliseconds trickleInterval{0};

    // 200 with a Content-Length.
    static PL_TestHttpResponse Ok(std::string body);
    // Any status with a Content-Length.
    static PL_TestHttpResponse Status(int status, std::string body);
    // 206 holding object[from..] with its Content-Range and Content-Length.
    static PL_TestHttpResponse Partial(std::string_view object, std::uint64_t from);
    // 416 with "Content-Range: bytes */<size>", a server's answer to a range that starts at or past the end.
    static PL_TestHttpResponse Unsatisfiable(std::uint64_t size);
    // The object as a client asked for it: 206 from the Range start (416 from its end on), else 200.
    static PL_TestHttpResponse ForRange(std::string_view object, const PL_TestHttpRequest& request);
};

class PL_TestHttpServer {
public:
    using Handler = std::function<PL_TestHttpResponse(const PL_TestHttpRequest&)>;

    // Handler calls are serialized, so a handler may keep state without locking.
    explicit PL_TestHttpServer(Handler handler);
    ~PL_TestHttpServer();
    PL_TestHttpServer(const PL_TestHttpServer&) = delete;
    PL_TestHttpServer& operator=(const PL_TestHttpServer&) = delete;

    std::uint16_t Port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by the path.
    std::string Url(std::string_view path = "") const;
    std::vector<PL_TestHttpRequest> Requests() const;
    int ConnectionsAccepted() const;

private:
    void AcceptLoop();
    void Serve(int fd, int connection);
    bool WaitUnlessStopping(std::chrono::milliseconds wait);

    Handler m_handler;
    int m_listenFd = -1;
    std::uint16_t m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_stopSignal;
    bool m_stopping = false;
    std::mutex m_handlerMutex;
    std::vector<PL_TestHttpRequest> m_requests;
    std::vector<int> m_clientFds;
    std::vector<std::thread> m_threads;
    int m_accepted = 0;
    std::thread m_acceptThread;
};
