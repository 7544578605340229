#pragma once

#include "db/queue_tables.h"

#include <QSqlDatabase>
#include <QString>
#include <map>
#include <optional>

// What the intake refuses at once rather than queue a receipt that can never print: one for a
// registrar number that is not in the registrar list, one for a registrar of a make the
// program does not drive, one with an item a Shtrih-M registrar cannot register (no payment
// method or payment object sign), and one that an ATOL registrar cannot take (the refusals of
// its print that are known before printing, queued_rows.h). Empty when the receipt may be
// queued; otherwise the reason, for the log. Runs on the connection's own thread.
//
// One check serves one transaction: it reads each registrar's make once, as the registrar
// list stands in that transaction.
class IntakeCheck {
public:
    explicit IntakeCheck(const QSqlDatabase& db)
        : m_db(db) {}
    QString refusal(const QueuedReceipt& receipt);

private:
    // The make (type_pos) of registrar num; nullopt when there is none, *error on a fault.
    std::optional<int> makeOf(int num, QString* error);

    QSqlDatabase m_db;
    std::map<int, std::optional<int>> m_makes;
};
