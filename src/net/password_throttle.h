#pragma once

#include <QString>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

// Keeps a network peer from guessing cashier passwords: after kMaxFailures wrong passwords
// from one address within kWindow, that address is shut out for kWindow, during which its
// tries are answered as wrong without being checked. A try is counted as wrong from the moment
// it is let through to be checked until it proves right, so that tries checked at once count
// too: no more than kMaxFailures passwords from one address are checked within kWindow.
// Remembers at most kMaxAddresses addresses (the oldest quiet ones are forgotten first).
// Thread-safe.
class PasswordThrottle {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr int kMaxFailures = 5;
    static constexpr std::chrono::seconds kWindow{60};
    static constexpr size_t kMaxAddresses = 4096;

    // Whether tries from the address are shut out just now.
    bool shutOut(const QString& address, Clock::time_point now = Clock::now());
    // Whether a try from the address may be checked now. When it may, it counts as a wrong
    // password until passed() says it was right; either passed() or failed() must follow.
    bool admit(const QString& address, Clock::time_point now = Clock::now());
    // The admitted try was right: it no longer counts.
    void passed(const QString& address);
    // Counts a wrong password from the address (an admitted try, or one never checked); true
    // when this one shuts it out.
    bool failed(const QString& address, Clock::time_point now = Clock::now());

private:
    struct Peer {
        std::vector<Clock::time_point> failures; // within the window, oldest first
        int checking = 0;                        // admitted, not yet known right or wrong
        Clock::time_point shutUntil{};
    };
    Peer& peer(const QString& address, Clock::time_point now);
    void forgetQuiet(Clock::time_point now);

    std::mutex m_mutex;
    std::map<QString, Peer> m_peers;
};
