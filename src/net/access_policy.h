#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <string>

// Who may talk to an HTTP server, which can print fiscal receipts and close shifts: the peers
// whose address lies in one of the allowed networks (deployment setting HTTP_ALLOW), and, when
// the server has a token (HTTP_TOKEN for the web receipt server, MOBILE_TOKEN for the mobile
// cashier server), only requests that carry it as "Authorization: Bearer <token>" (the scheme
// in any letter case). Immutable once built, so any thread may check.
class AccessPolicy {
public:
    enum class Verdict { Allowed, AddressRefused, TokenRefused };

    // allow: addresses ("192.168.1.5", "::1") and networks ("10.0.0.0/8") separated by commas,
    // semicolons or blanks. Entries that are neither are left out and listed by
    // invalidEntries(). An empty token asks for none. tokenName: the setting that holds the
    // token, for the log lines.
    AccessPolicy(const QString& allow, const QString& token,
                 QString tokenName = QStringLiteral("HTTP_TOKEN"));

    // The peer's address as the socket gives it (an IPv4 peer of an IPv6 socket included):
    // checked as a connection is accepted, before a byte of it is read.
    bool allows(const QHostAddress& peer) const;
    // authorization: the request's Authorization header, empty when it has none.
    bool tokenAccepted(const std::string& authorization) const;
    // Both checks; address as text.
    Verdict check(const QString& address, const std::string& authorization) const;

    // Whether an allowed network is an IPv6 one: the server then listens on IPv6 too.
    bool namesIPv6() const;
    QStringList invalidEntries() const { return m_invalid; }
    QString tokenName() const { return m_tokenName; }

private:
    QList<QPair<QHostAddress, int>> m_networks;
    QStringList m_invalid;
    QByteArray m_token;
    QString m_tokenName;
};

// The address as the servers show and compare it: an IPv4 peer seen through an IPv6 socket
// (::ffff:a.b.c.d) is the IPv4 address.
QHostAddress plainAddress(const QHostAddress& address);
