#include "http_test_common.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

std::uint16_t ClosedLoopbackPort() {
    // Bind without listening: the port stays reserved (nobody else gets it) and refuses connections.
    static const std::uint16_t port = [] {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);  // fd deliberately kept open for the whole test run
    }();
    return port;
}

std::string MakeObject(std::size_t size, unsigned seed) {
    std::string object(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& c : object) {
        state = state * 1664525u + 1013904223u;
        c = char(state >> 24);
    }
    return object;
}
