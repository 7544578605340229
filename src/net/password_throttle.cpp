#include "net/password_throttle.h"

#include <algorithm>

bool PasswordThrottle::shutOut(const QString& address, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    const auto it = m_peers.find(address);
    return it != m_peers.end() && now < it->second.shutUntil;
}

bool PasswordThrottle::failed(const QString& address, Clock::time_point now) {
    std::lock_guard lock(m_mutex);
    if (m_peers.size() >= kMaxAddresses && !m_peers.contains(address)) {
        forgetQuiet(now);
    }
    Peer& peer = m_peers[address];
    std::erase_if(peer.failures, [&](Clock::time_point t) { return now - t >= kWindow; });
    peer.failures.push_back(now);
    if (static_cast<int>(peer.failures.size()) < kMaxFailures || now < peer.shutUntil) {
        return false;
    }
    peer.failures.clear();
    peer.shutUntil = now + kWindow;
    return true;
}

void PasswordThrottle::forgetQuiet(Clock::time_point now) {
    std::erase_if(m_peers, [&](const auto& entry) {
        const Peer& peer = entry.second;
        return now >= peer.shutUntil &&
               (peer.failures.empty() || now - peer.failures.back() >= kWindow);
    });
    // Still full (many addresses failing at once): the one whose last failure is oldest goes.
    while (m_peers.size() >= kMaxAddresses) {
        const auto oldest =
            std::min_element(m_peers.begin(), m_peers.end(), [](const auto& a, const auto& b) {
                const auto last = [](const Peer& p) {
                    return p.failures.empty() ? p.shutUntil
                                              : std::max(p.failures.back(), p.shutUntil);
                };
                return last(a.second) < last(b.second);
            });
        m_peers.erase(oldest);
    }
}
