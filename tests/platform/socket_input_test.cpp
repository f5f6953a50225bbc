#include "platform/socket_input.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

TEST(SocketInput, BytesAndThePeersCloseCountAsInputAndSilenceDoesNot) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_FALSE(PL_Socket_HasInput(pair[0]));
    ASSERT_EQ(::write(pair[1], "x", 1), 1);
    EXPECT_TRUE(PL_Socket_HasInput(pair[0]));
    char byte;
    ASSERT_EQ(::read(pair[0], &byte, 1), 1);
    EXPECT_FALSE(PL_Socket_HasInput(pair[0]));
    ::close(pair[1]);
    EXPECT_TRUE(PL_Socket_HasInput(pair[0]));
    ::close(pair[0]);
}
