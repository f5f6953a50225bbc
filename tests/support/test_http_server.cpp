#include "support/test_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
    return std::string(text);
}

bool SendAll(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t sent = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        data.remove_prefix(size_t(sent));
    }
    return true;
}

// Reads up to the blank line that ends a request header; leftover bytes stay in pending.
bool ReadRequestHead(int fd, std::string& pending, std::string& head) {
    for (;;) {
        const size_t end = pending.find("\r\n\r\n");
        if (end != std::string::npos) {
            head = pending.substr(0, end + 2);
            pending.erase(0, end + 4);
            return true;
        }
        char buffer[4096];
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return false;
        }
        pending.append(buffer, size_t(got));
    }
}

PL_TestHttpRequest ParseRequest(const std::string& head, int connection) {
    PL_TestHttpRequest request;
    request.connection = connection;
    size_t lineStart = 0;
    bool first = true;
    while (lineStart < head.size()) {
        size_t lineEnd = head.find("\r\n", lineStart);
        if (lineEnd == std::string::npos) lineEnd = head.size();
        const std::string line = head.substr(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 2;
        if (first) {
            first = false;
            const size_t a = line.find(' ');
            const size_t b = line.rfind(' ');
            if (a != std::string::npos && b != a) {
                request.method = line.substr(0, a);
                request.target = line.substr(a + 1, b - a - 1);
                request.version = line.substr(b + 1);
            }
            continue;
        }
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
            request.headers.emplace_back(Trim(std::string_view(line).substr(0, colon)),
                                         Trim(std::string_view(line).substr(colon + 1)));
        }
    }
    return request;
}

bool WantsKeepAlive(const PL_TestHttpRequest& request) {
    const std::string connection = request.Header("Connection");
    if (request.version == "HTTP/1.0") {
        return EqualsNoCase(connection, "keep-alive");
    }
    return !EqualsNoCase(connection, "close");
}

std::string StatusLine(int status) {
    const char* reason = status == 200   ? "OK"
                         : status == 206 ? "Partial Content"
                         : status == 404 ? "Not Found"
                                         : "Status";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
}

}  // namespace

std::string PL_TestHttpRequest::Header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name)) return value;
    }
    return {};
}

bool PL_TestHttpRequest::HasHeader(std::string_view name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return EqualsNoCase(h.first, name); });
}

std::optional<std::uint64_t> PL_TestHttpRequest::RangeStart() const {
    const std::string range = Header("Range");
    constexpr std::string_view kPrefix = "bytes=";
    if (range.size() < kPrefix.size() + 2 || range.compare(0, kPrefix.size(), kPrefix) != 0 || range.back() != '-') {
        return std::nullopt;
    }
    return std::stoull(range.substr(kPrefix.size(), range.size() - kPrefix.size() - 1));
}

PL_TestHttpResponse PL_TestHttpResponse::Status(int status, std::string body) {
    PL_TestHttpResponse response;
    response.head = StatusLine(status) + "Content-Length: " + std::to_string(body.size()) + "\r\n";
    response.body = std::move(body);
    return response;
}

PL_TestHttpResponse PL_TestHttpResponse::Ok(std::string body) { return Status(200, std::move(body)); }

PL_TestHttpResponse PL_TestHttpResponse::Partial(std::string_view object, std::uint64_t from) {
    PL_TestHttpResponse response;
    const std::string_view part = object.substr(std::min<std::uint64_t>(from, object.size()));
    response.head = StatusLine(206) + "Content-Length: " + std::to_string(part.size()) + "\r\n" +
                    "Content-Range: bytes " + std::to_string(from) + "-" + std::to_string(object.size() - 1) + "/" +
                    std::to_string(object.size()) + "\r\n";
    response.body = std::string(part);
    return response;
}

PL_TestHttpResponse PL_TestHttpResponse::Unsatisfiable(std::uint64_t size) {
    PL_TestHttpResponse response = Status(416, "range not satisfiable");
    response.head += "Content-Range: bytes */" + std::to_string(size) + "\r\n";
    return response;
}

PL_TestHttpResponse PL_TestHttpResponse::ForRange(std::string_view object, const PL_TestHttpRequest& request) {
    if (const auto from = request.RangeStart()) {
        return *from >= object.size() ? Unsatisfiable(object.size()) : Partial(object, *from);
    }
    return Ok(std::string(object));
}

PL_TestHttpServer::PL_TestHttpServer(Handler handler) : m_handler(std::move(handler)) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        throw std::runtime_error("socket failed");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 64) != 0 ||
        ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(m_listenFd);
        throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    m_port = ntohs(address.sin_port);
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

PL_TestHttpServer::~PL_TestHttpServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        for (int fd : m_clientFds) {
            ::shutdown(fd, SHUT_RDWR);
        }
    }
    m_stopSignal.notify_all();
    ::shutdown(m_listenFd, SHUT_RDWR);
    m_acceptThread.join();
    ::close(m_listenFd);
    for (std::thread& thread : m_threads) {
        thread.join();
    }
}

std::string PL_TestHttpServer::Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + std::string(path);
}

std::vector<PL_TestHttpRequest> PL_TestHttpServer::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

int PL_TestHttpServer::ConnectionsAccepted() const {
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

void PL_TestHttpServer::AcceptLoop() {
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(m_mutex);
        if (m_stopping) {
            if (fd >= 0) ::close(fd);
            return;
        }
        if (fd < 0) {
            continue;
        }
        // Answers go out in several writes; without this, small ones wait for delayed acknowledgements.
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        m_clientFds.push_back(fd);
        const int connection = m_accepted++;
        m_threads.emplace_back([this, fd, connection] { Serve(fd, connection); });
    }
}

bool PL_TestHttpServer::WaitUnlessStopping(std::chrono::milliseconds wait) {
    std::unique_lock lock(m_mutex);
    return !m_stopSignal.wait_for(lock, wait, [this] { return m_stopping; });
}

void PL_TestHttpServer::Serve(int fd, int connection) {
    std::string pending;
    std::string head;
    while (ReadRequestHead(fd, pending, head)) {
        PL_TestHttpRequest request = ParseRequest(head, connection);
        PL_TestHttpResponse response;
        {
            std::lock_guard handlerLock(m_handlerMutex);
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
            }
            response = m_handler(request);
        }
        if (response.silenceBefore.count() > 0 && !WaitUnlessStopping(response.silenceBefore)) {
            break;
        }
        if (response.head.empty()) {
            break;
        }
        const bool trickle = response.trickleInterval.count() > 0;
        const std::size_t firstBytes =
            trickle && response.sendBodyBytes == std::string::npos ? 0 : response.sendBodyBytes;
        const bool cut = !trickle && response.sendBodyBytes < response.body.size();
        const std::string_view body = std::string_view(response.body).substr(0, firstBytes);
        if (!SendAll(fd, response.head + "\r\n") || !SendAll(fd, body)) {
            break;
        }
        bool trickled = true;
        for (std::size_t at = body.size(); trickle && at < response.body.size() && trickled; ++at) {
            trickled = WaitUnlessStopping(response.trickleInterval) &&
                       SendAll(fd, std::string_view(response.body).substr(at, 1));
        }
        if (!trickled) {
            break;
        }
        if (response.silenceAfter.count() > 0 && !WaitUnlessStopping(response.silenceAfter)) {
            break;
        }
        if (cut || response.close || !WantsKeepAlive(request)) {
            break;
        }
    }
    {
        std::lock_guard lock(m_mutex);
        m_clientFds.erase(std::remove(m_clientFds.begin(), m_clientFds.end(), fd), m_clientFds.end());
    }
    ::close(fd);
}
