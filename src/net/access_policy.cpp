#include "net/access_policy.h"

#include <QRegularExpression>

namespace {

// An IPv4 peer seen through an IPv6 socket (::ffff:a.b.c.d) is the IPv4 address.
QHostAddress plain(const QHostAddress& address) {
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

// Compares without stopping at the first difference, so the time taken says nothing of how
// much of a guess was right.
bool sameSecret(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

} // namespace

AccessPolicy::AccessPolicy(const QString& allow, const QString& token)
    : m_token(token.trimmed().toUtf8()) {
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (const QString& entry : allow.split(separators, Qt::SkipEmptyParts)) {
        if (!entry.contains(u'/')) {
            const QHostAddress address(entry);
            if (address.isNull()) {
                m_invalid << entry;
                continue;
            }
            const QHostAddress host = plain(address);
            m_networks.append({host, host.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128});
            continue;
        }
        const QPair<QHostAddress, int> network = QHostAddress::parseSubnet(entry);
        if (network.first.isNull()) {
            m_invalid << entry;
        } else {
            m_networks.append(network);
        }
    }
}

AccessPolicy::Verdict AccessPolicy::check(const QString& address,
                                          const std::string& authorization) const {
    const QHostAddress peer = plain(QHostAddress(address));
    bool allowed = false;
    for (const auto& network : m_networks) {
        if (peer.isInSubnet(network)) {
            allowed = true;
            break;
        }
    }
    if (!allowed) {
        return Verdict::AddressRefused;
    }
    if (m_token.isEmpty()) {
        return Verdict::Allowed;
    }
    static const QByteArray kBearer = QByteArrayLiteral("Bearer ");
    const QByteArray given = QByteArray::fromStdString(authorization).trimmed();
    if (!given.startsWith(kBearer) || !sameSecret(given.mid(kBearer.size()).trimmed(), m_token)) {
        return Verdict::TokenRefused;
    }
    return Verdict::Allowed;
}
