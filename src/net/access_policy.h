#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <string>

// Who may talk to the HTTP servers, which can print fiscal receipts and close shifts: the
// peers whose address lies in one of the allowed networks (deployment setting HTTP_ALLOW),
// and, when a token is set (HTTP_TOKEN), only requests that carry it as
// "Authorization: Bearer <token>". Immutable once built, so any thread may check.
class AccessPolicy {
public:
    enum class Verdict { Allowed, AddressRefused, TokenRefused };

    // allow: addresses ("192.168.1.5", "::1") and networks ("10.0.0.0/8") separated by commas,
    // semicolons or blanks. Entries that are neither are left out and listed by
    // invalidEntries(). An empty token asks for none.
    AccessPolicy(const QString& allow, const QString& token);

    // address: the peer as the socket gives it (an IPv4 peer of an IPv6 socket included).
    // authorization: the request's Authorization header, empty when it has none.
    Verdict check(const QString& address, const std::string& authorization) const;

    QStringList invalidEntries() const { return m_invalid; }

private:
    QList<QPair<QHostAddress, int>> m_networks;
    QStringList m_invalid;
    QByteArray m_token;
};
