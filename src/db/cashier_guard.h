#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// One row of "cashiers": the row nn of the registrars' operator table.
struct CashierRecord {
    int nn = 0;
    QString FIO;
    int password = 0;
    qint64 inn = 0;
    bool noSync = false; // changed here, not yet written to the registrars
};

// The outcome of an edit. A refused edit changes nothing; messages are the texts to show the
// operator (both refusals may apply, in order). error is set when the database failed.
struct CashierEditResult {
    bool accepted = false;
    QStringList messages;
    QString error;
};

inline const QString kCashierServiceRecordMessage =
    QStringLiteral("Это служебные записи.Редактировать нельзя");
inline const QString kCashierLimitMessage =
    QStringLiteral("Драйвер ФР поддерживает только 30 записей");

// Who edits decides what noSync becomes when the edit is accepted.
enum class CashierEditKind {
    Change,       // the row differs from the registrars now: noSync is set
    Synchronised, // the row has just been written to the registrars: noSync is cleared
};

// Rows of "cashiers" ordered by nn.
std::vector<CashierRecord> loadCashiers(const QSqlDatabase& db);
std::optional<CashierRecord> findCashier(const QSqlDatabase& db, int nn);
std::optional<CashierRecord> findCashierByPassword(const QSqlDatabase& db, int password);

// Applies an edit of the stored row nn (its nn, FIO, password and inn become those of values).
// Refused when the stored password is one of the registrars' two service passwords (the
// administrator password or the one below it), and when the stored nn is above 30, the size
// of a registrar's operator table. values.noSync is ignored: kind decides it.
CashierEditResult editCashier(const QSqlDatabase& db, int nn, const CashierRecord& values,
                              CashierEditKind kind = CashierEditKind::Change);

// Appends a row as given; a new row is not an edit, so no rule applies. False on a database
// error (for example an nn or password already present).
bool insertCashier(const QSqlDatabase& db, const CashierRecord& cashier);
