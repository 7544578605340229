#pragma once

#include "app/admin_cli.h"
#include <QJsonValue>
#include <QSqlDatabase>

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

// What the administration command files share: the parsed command line, the answers, the
// notice to a running server and the commands themselves. Used only by the admin_*.cpp files.
namespace admin {

struct Args {
    QString dataDir;
    bool json = false;
    bool help = false;
    QStringList words;             // the command, its sub-command and their arguments
    QMap<QString, QString> values; // "--name TEXT" as "name" -> "TEXT"
    QSet<QString> flags;           // "--no-check" as "no-check"
};

// The options a command takes, without "--"; a command given others is refused as bad usage.
struct OptionSpec {
    QStringList values;
    QStringList flags;
};

AdminResult usage(const QString& message, const QString& command);
AdminResult refused(const QString& message);
AdminResult done(const QString& out);

// A whole number from the command line; nullopt when it is not one.
std::optional<int> number(const QString& text);

// The value of an option that may be "-": then a line is read from standard input (so a
// password need not stand in the process list).
QString valueOrStdin(const QString& value);

// Tells a server running on the data folder to re-read the settings and registrar records;
// the line says whether it did.
QString notifyServer(const QString& dataDir);

// Text aligned in columns: the first row is the header.
QString table(const QList<QStringList>& rows);

// JSON for stdout.
QString jsonText(const QJsonValue& value);

// The commands. Each runs after the dispatcher checked its arguments' count and options and
// opened the data folder's database (a command that writes prepares a missing folder first).
using Handler = AdminResult (*)(const Args& args, const QSqlDatabase& db);

AdminResult settingsShow(const Args& args, const QSqlDatabase& db);
AdminResult settingsSet(const Args& args, const QSqlDatabase& db);
AdminResult registrarList(const Args& args, const QSqlDatabase& db);
AdminResult registrarAdd(const Args& args, const QSqlDatabase& db);
AdminResult registrarSet(const Args& args, const QSqlDatabase& db);
AdminResult registrarRemove(const Args& args, const QSqlDatabase& db);
AdminResult registrarProbe(const Args& args, const QSqlDatabase& db);
AdminResult registrarDetect(const Args& args, const QSqlDatabase& db);
AdminResult cashierList(const Args& args, const QSqlDatabase& db);
AdminResult cashierSet(const Args& args, const QSqlDatabase& db);
AdminResult goodsList(const Args& args, const QSqlDatabase& db);
AdminResult goodsImport(const Args& args, const QSqlDatabase& db);
AdminResult goodsClear(const Args& args, const QSqlDatabase& db);
AdminResult receiptsList(const Args& args, const QSqlDatabase& db);
AdminResult receiptShow(const Args& args, const QSqlDatabase& db);
AdminResult reportsList(const Args& args, const QSqlDatabase& db);
AdminResult exportZ(const Args& args, const QSqlDatabase& db);
AdminResult status(const Args& args, const QSqlDatabase& db);
AdminResult journalList(const Args& args, const QSqlDatabase& db);
AdminResult journalSettle(const Args& args, const QSqlDatabase& db);
AdminResult polling(const Args& args, const QSqlDatabase& db);
AdminResult secretsList(const Args& args, const QSqlDatabase& db);
AdminResult secretsSet(const Args& args, const QSqlDatabase& db);
AdminResult secretsRemove(const Args& args, const QSqlDatabase& db);

// Runs the command args name.
AdminResult dispatch(const Args& args);

// Options of registrar add and set.
extern const OptionSpec kRegistrarOptions;

} // namespace admin
