#include "platform/socket_input.h"

#include <poll.h>

bool PL_Socket_HasInput(std::intptr_t socket) {
    pollfd entry{static_cast<int>(socket), POLLIN, 0};
    return ::poll(&entry, 1, 0) > 0;
}
