#pragma once

#include "app/admin_cli.h"
#include "db/database.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

// What the administration command files share: the parsed command line, the database of the
// data folder and the notice to a running server. Used only by the admin_*.cpp files.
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

// Bad usage when args carry an option the command does not take; nullopt when they do not.
std::optional<AdminResult> checkOptions(const Args& args, const OptionSpec& spec,
                                        const QString& command);

// A whole number from the command line; nullopt when it is not one.
std::optional<int> number(const QString& text);

// The value of an option that may be "-": then a line is read from standard input (so a
// password need not stand in the process list).
QString valueOrStdin(const QString& value);

// The data folder's database. forWriting prepares the folder (and a new database) when
// missing; otherwise a folder without a database is refused. nullptr with *failure set.
std::unique_ptr<Database> openDatabase(const Args& args, bool forWriting, AdminResult* failure);

// Tells a server running on the data folder to re-read the settings and registrar records;
// the line says whether it did.
QString notifyServer(const QString& dataDir);

// Text aligned in columns: the first row is the header.
QString table(const QList<QStringList>& rows);

// The commands, one function per command group.
AdminResult settingsCommand(const Args& args);
AdminResult registrarCommand(const Args& args);
AdminResult cashierCommand(const Args& args);
AdminResult goodsCommand(const Args& args);
AdminResult receiptsCommand(const Args& args);
AdminResult receiptCommand(const Args& args);
AdminResult reportsCommand(const Args& args);
AdminResult exportCommand(const Args& args);
AdminResult statusCommand(const Args& args);

} // namespace admin
