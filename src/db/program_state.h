#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

// Small pieces of the program's own state that must outlive a restart (table "programState",
// one text value per name), such as the supervisor window's link from the receipt on its table
// to an earlier attempt whose fate the fiscal storage could not tell yet.
namespace program_state {

inline const QString kSupervisorPendingEntry = QStringLiteral("supervisorPendingEntry");

std::optional<QString> read(const QSqlDatabase& db, const QString& name);
// Sets the value (an empty optional removes it). False on a database error.
bool write(const QSqlDatabase& db, const QString& name, const std::optional<QString>& value);

} // namespace program_state
