// A plain client connection to a loopback port, for tests that play the bundled
// server's other clients: slow, silent or many. One implementation per platform.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tv::test {

class ClientSocket {
public:
    // Connects to 127.0.0.1:port; connected() tells whether it worked.
    explicit ClientSocket(std::uint16_t port);
    ~ClientSocket();
    ClientSocket(const ClientSocket&) = delete;
    ClientSocket& operator=(const ClientSocket&) = delete;

    [[nodiscard]] bool connected() const;
    // False when the server has closed the connection or it broke.
    bool send(std::string_view bytes);
    // What the server sends until it closes the connection; nullopt when it is still
    // open after `timeout`.
    std::optional<std::string> receiveUntilClosed(std::chrono::milliseconds timeout);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tv::test
