#pragma once

#include <QString>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

// Keeps a network peer from guessing cashier passwords: after kMaxFailures wrong passwords
// from one address within kWindow, that address is shut out for kWindow, during which its
// tries are answered as wrong without being checked. Remembers at most kMaxAddresses
// addresses (the oldest quiet ones are forgotten first). Thread-safe.
class PasswordThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMaxFailures = 5;
    static constexpr std::chrono::seconds kWindow{60};
    static constexpr size_t kMaxAddresses = 4096;

    // Whether tries from the address are shut out just now.
    bool shutOut(const QString& address, Clock::time_point now = Clock::now());
    // Counts a wrong password from the address; true when this one shuts it out.
    bool failed(const QString& address, Clock::time_point now = Clock::now());

private:
    struct Peer {
        std::vector<Clock::time_point> failures; // within the window, oldest first
        Clock::time_point shutUntil{};
    };
    void forgetQuiet(Clock::time_point now);

    std::mutex m_mutex;
    std::map<QString, Peer> m_peers;
};
