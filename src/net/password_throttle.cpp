/*
 * Stops password guessing per address. Each address has a record in a map guarded by one mutex,
 * holding its recent failure times, its tries under check and its shutout end. admit() raises the
 * under-check count, and passed() or failed() lower it again. peer() drops failures older than the
 * window on every access and keeps the map within kMaxAddresses.
 */
#include "net/password_throttle.h"

#include <algorithm>

bool PasswordThrottle::shutOut(const QString& address, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    const auto it = m_peers.find(address);
    return it != m_peers.end() && now < it->second.shutUntil;
}

bool PasswordThrottle::admit(const QString& address, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    Peer& p = peer(address, now);
    // Tries under check count like failures. Example: 3 failures in the window plus 2 under check
    // reach 5, so a sixth try is refused until one of them resolves.
    if (now < p.shutUntil || static_cast<int>(p.failures.size()) + p.checking >= kMaxFailures) {
        return false;
    }
    ++p.checking;
    return true;
}

void PasswordThrottle::passed(const QString& address) {
    std::lock_guard lock(m_mutex);
    const auto it = m_peers.find(address);
    if (it != m_peers.end() && it->second.checking > 0) {
        --it->second.checking;
    }
}

bool PasswordThrottle::failed(const QString& address, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    Peer& p = peer(address, now);
    if (p.checking > 0) {
        --p.checking;
    }
    p.failures.push_back(now);
    // Example: 4 failures in the window plus this one make 5, so the list is cleared and the
    // address is shut for 60 seconds. Failures arriving while it is already shut only pile up and
    // return false.
    if (static_cast<int>(p.failures.size()) < kMaxFailures || now < p.shutUntil) {
        return false;
    }
    p.failures.clear();
    p.shutUntil = now + kWindow;
    return true;
}

// The address's record with the failures older than the window dropped; m_mutex held.
PasswordThrottle::Peer& PasswordThrottle::peer(const QString& address, Clock::time_point now) {
    // Eviction runs only when a new address would be added to a full map.
    if (m_peers.size() >= kMaxAddresses && !m_peers.contains(address)) {
        forgetQuiet(now);
    }
    Peer& p = m_peers[address];
    std::erase_if(p.failures, [&](Clock::time_point t) { return now - t >= kWindow; });
    return p;
}

void PasswordThrottle::forgetQuiet(Clock::time_point now) {
    std::erase_if(m_peers, [&](const auto& entry) {
        const Peer& peer = entry.second;
        return now >= peer.shutUntil && peer.checking == 0 &&
               (peer.failures.empty() || now - peer.failures.back() >= kWindow);
    });
    // Still full (many addresses failing at once): the one whose last failure is oldest goes,
    // one with a try being checked last of all.
    while (m_peers.size() >= kMaxAddresses) {
        // A peer with a try under check sorts as newest, so it is evicted last. Otherwise the
        // later of its last failure and its shutout end decides.
        const auto oldest =
            std::min_element(m_peers.begin(), m_peers.end(), [](const auto& a, const auto& b) {
                const auto last = [](const Peer& p) {
                    if (p.checking > 0) {
                        return Clock::time_point::max();
                    }
                    return p.failures.empty() ? p.shutUntil
                                              : std::max(p.failures.back(), p.shutUntil);
                };
                return last(a.second) < last(b.second);
            });
        m_peers.erase(oldest);
    }
}
