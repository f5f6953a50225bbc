#pragma once
// Whether a connected socket has something to read now, without waiting: bytes, or the peer's close.

#include <cstdint>

// The socket as the network library holds it (a descriptor here, a SOCKET on Windows).
bool PL_Socket_HasInput(std::intptr_t socket);
