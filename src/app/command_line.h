#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// Options shared by tamblo-checkd and tamblo-check.
struct CommandLine {
    QString dataDir; // resolved: --data-dir, else the default data folder
    bool init = false;
    bool version = false;
    bool help = false;
    // --show WINDOW: the desktop program opens "monitor", "supervisor", "settings", "about" or
    // "support" once it has started; --tab N (1 to 9) the settings window's tab.
    QString show;
    int tab = 0;
};

// Parses the arguments (without the program name). Unknown options or a missing value give
// nullopt with the message in *error.
std::optional<CommandLine> parseCommandLine(const QStringList& args, QString* error);
QString usageText(const QString& program);

// The steps both programs take before anything else: --help, --version, bad options, and
// preparing the data folder (and with --init the database and the key of the stored secrets,
// secret_cipher.h). Returns the exit code when the
// process should end now (0, or 2 with one message on stderr), or nullopt to go on.
std::optional<int> runCommonStartup(const QString& program, const QStringList& args,
                                    CommandLine* out);
