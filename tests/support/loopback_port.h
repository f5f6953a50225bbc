#pragma once
// Ports on 127.0.0.1 for servers that tests and benchmarks start.

#include <cstdint>

// A port the kernel just handed out for 127.0.0.1 (0 when none could be had). The server binds it right
// after; a clash with another process in between is rare, and the caller retries.
std::uint16_t PL_Test_FreeLoopbackPort();
// Whether something accepts connections on 127.0.0.1 at port.
bool PL_Test_LoopbackAccepts(std::uint16_t port);
