// The socket calls the loopback HTTP server is built on; each platform gives them, with
// the server's constructor, destructor and wait for input. Sockets are ints.
#pragma once

#include <cstddef>
#include <string>

namespace tv::test::loopback {

// A connection from the listening socket; negative when none could be taken.
int acceptConnection(int listenFd);
void closeSocket(int fd);
// Bytes received into `buffer`; 0 when the peer closed, negative on an error.
long receive(int fd, char* buffer, std::size_t size);
// Sends every byte; false when the peer has gone.
bool sendAll(int fd, const std::string& bytes);
// Ends the sending half, so the client sees the end of the reply.
void shutdownSending(int fd);

}  // namespace tv::test::loopback
