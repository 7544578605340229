#pragma once

#include <chrono>
#include <string>

// A TCP connection of the test's own to a server on the loopback, from a loopback address of
// its choice (127.0.0.2, …), for what a real client would not do: send a request byte by
// byte, stay silent, never finish. A send that the server does not take within 3 s fails.
class RawConnection {
public:
    explicit RawConnection(int port, const char* from = "127.0.0.1");
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_connected; }
    // False once the server has closed the connection.
    bool send(const std::string& bytes);
    // What arrives within the time, up to the end of the first answer's headers; "<closed>"
    // is appended when the server closed the connection.
    std::string receive(std::chrono::milliseconds within);
    // Whether the server closed the connection within the time (nothing else arriving).
    bool closedWithin(std::chrono::milliseconds within) {
        return receive(within).ends_with("<closed>");
    }

private:
    int m_fd = -1;
    bool m_connected = false;
};
