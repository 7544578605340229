#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The administration commands of tamblo-checkd: `tamblo-checkd [--data-dir DIR] COMMAND …`
// for settings, registrars, cashiers, goods, receipts, reports, the shift export and the
// server's status. They work on the data folder's database whether or not a server runs
// there, and tell a running server to re-read what they changed (control_channel.h).
// Output is for the operator, in Russian; --json gives what a script wants.

inline constexpr int kAdminDone = 0;
inline constexpr int kAdminRefused = 1; // with the reason on stderr
inline constexpr int kAdminUsage = 2;

struct AdminResult {
    int exitCode = kAdminDone;
    QString out; // for stdout
    QString err; // for stderr
};

// True when args (without the program name) name a command rather than only options for
// starting the server.
bool isAdminCommand(const QStringList& args);

// Runs the command. Needs a QCoreApplication (database drivers, local sockets).
AdminResult runAdminCommand(const QStringList& args);
