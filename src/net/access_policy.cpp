/*
 * Builds the allowed networks once from the setting text, then answers each request from them.
 * allows tests the peer's plain address against each network, tokenAccepted compares a bearer
 * header with the stored token, and check runs the address test first and the token test only when
 * it passes.
 */
#include "net/access_policy.h"

#include <QRegularExpression>

namespace {

// Compares without stopping at the first difference, so the time taken says nothing of how
// much of a guess was right.
bool sameSecret(const QByteArray& a, const QByteArray& b) {
    // Inputs of different lengths end the comparison at once; only equal lengths are scanned in
    // full.
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        // The OR of all byte XORs stays zero only if every byte matches.
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

} // namespace

QHostAddress plainAddress(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

AccessPolicy::AccessPolicy(const QString& allow, const QString& token, QString tokenName)
    : m_token(token.trimmed().toUtf8())
    , m_tokenName(std::move(tokenName)) {
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (const QString& entry : allow.split(separators, Qt::SkipEmptyParts)) {
        if (!entry.contains(u'/')) {
            const QHostAddress address(entry);
            if (address.isNull()) {
                m_invalid << entry;
                continue;
            }
            // A bare address becomes a one-host network, /32 or /128, made plain first so it
            // matches plain peers.
            const QHostAddress host = plainAddress(address);
            m_networks.append({host, host.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128});
            continue;
        }
        const QPair<QHostAddress, int> network = QHostAddress::parseSubnet(entry);
        // parseSubnet gives a null address for a malformed entry.
        if (network.first.isNull()) {
            m_invalid << entry;
        } else {
            m_networks.append(network);
        }
    }
}

bool AccessPolicy::allows(const QHostAddress& peer) const {
    const QHostAddress plain = plainAddress(peer);
    for (const auto& network : m_networks) {
        if (plain.isInSubnet(network)) {
            return true;
        }
    }
    return false;
}

bool AccessPolicy::tokenAccepted(const std::string& authorization) const {
    if (m_token.isEmpty()) {
        return true;
    }
    static const QByteArray kBearer = QByteArrayLiteral("bearer ");
    const QByteArray given = QByteArray::fromStdString(authorization).trimmed();
    // For example "Bearer abc" with token "abc": length 10 > 7, the prefix lowercases to "bearer
    // ", and "abc" is compared. A bare "Bearer" fails the length test.
    return given.size() > kBearer.size() && given.first(kBearer.size()).toLower() == kBearer &&
           sameSecret(given.mid(kBearer.size()).trimmed(), m_token);
}

AccessPolicy::Verdict AccessPolicy::check(const QString& address,
                                          const std::string& authorization) const {
    if (!allows(QHostAddress(address))) {
        return Verdict::AddressRefused;
    }
    return tokenAccepted(authorization) ? Verdict::Allowed : Verdict::TokenRefused;
}

bool AccessPolicy::namesIPv6() const {
    for (const auto& network : m_networks) {
        if (network.first.protocol() == QAbstractSocket::IPv6Protocol) {
            return true;
        }
    }
    return false;
}
