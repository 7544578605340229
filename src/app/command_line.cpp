/*
 * Reads the options shared by both programs, prints their usage, and runs the startup steps common
 * to both. runCommonStartup parses the arguments, answers --help and --version before the data
 * folder is touched, then prepares the folder; with --init it also opens the database, sets up the
 * default emulated registrar and makes the key of the stored secrets, then exits. It returns an
 * exit code when the process should stop, or nullopt to let the program go on with the filled
 * CommandLine.
 */
#include "app/command_line.h"

#include "common/clock.h"
#include "common/data_dir.h"
#include "db/database.h"
#include "db/secret_cipher.h"
#include "fiscal/emulator/shtrih_admin.h"

#include <QDir>
#include <cstdio>

namespace {

// The value of option name at args[i], given as "name VALUE" (i then moves past the value) or
// as "name=VALUE"; nullopt when args[i] is another argument. A missing value reads as empty.
std::optional<QString> optionValue(const QStringList& args, int& i, const QString& name) {
    // With args "--tab", "3" this returns "3" and moves i to the value; "--tab=3" returns "3" with
    // i unchanged; "--tab" as the last argument returns an empty string. A value that looks like
    // an option is still taken as the value.
    const QString& arg = args[i];
    if (arg == name) {
        return i + 1 < args.size() ? args[++i] : QString();
    }
    if (arg.startsWith(name + u'=')) {
        return arg.mid(name.size() + 1);
    }
    return std::nullopt;
}

} // namespace

std::optional<CommandLine> parseCommandLine(const QStringList& args, QString* error) {
    CommandLine result;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        // An empty folder is refused here; an empty --show fails the window check and an empty
        // --tab fails the number check.
        if (const auto dataDir = optionValue(args, i, "--data-dir")) {
            if (dataDir->isEmpty()) {
                *error = "option --data-dir needs a folder";
                return std::nullopt;
            }
            result.dataDir = *dataDir;
        } else if (const auto show = optionValue(args, i, "--show")) {
            static const QStringList kWindows = {"monitor", "supervisor", "settings", "about",
                                                 "support"};
            if (!kWindows.contains(*show)) {
                *error = "option --show needs monitor, supervisor, settings, about or support";
                return std::nullopt;
            }
            result.show = *show;
        } else if (const auto tab = optionValue(args, i, "--tab")) {
            bool ok = false;
            // toInt sets ok to false for text that is not a number, and the range check limits
            // tabs to 1 through 9.
            result.tab = tab->toInt(&ok);
            if (!ok || result.tab < 1 || result.tab > 9) {
                *error = "option --tab needs a tab number from 1 to 9";
                return std::nullopt;
            }
        } else if (arg == "--init") {
            result.init = true;
        } else if (arg == "--version") {
            result.version = true;
        } else if (arg == "--help" || arg == "-h") {
            result.help = true;
        } else {
            *error = "unknown option: " + arg;
            return std::nullopt;
        }
    }
    if (result.dataDir.isEmpty()) {
        result.dataDir = datadir::defaultPath();
    }
    // A relative folder is resolved against the current directory and normalized, so "data/../x"
    // becomes an absolute path ending in "x".
    result.dataDir = QDir::cleanPath(QDir(result.dataDir).absolutePath());
    return result;
}

QString usageText(const QString& program) {
    // Only the desktop program has windows to show.
    const bool desktop = program == QLatin1String("tamblo-check");
    return "Usage: " + program + " [--data-dir DIR] [--init]" +
           (desktop ? " [--show WINDOW [--tab N]]" : "") +
           " [--version] [--help]\n"
           "  --data-dir DIR  data folder (default: $TAMBLO_CHECK_HOME, else the per-user "
           "data folder)\n"
           "  --init          create the data folder and database where missing, then exit\n" +
           (desktop
                ? "  --show WINDOW   open the window \"monitor\", \"supervisor\", \"settings\",\n"
                  "                  \"about\" or \"support\" once the server has started\n"
                  "  --tab N         with --show settings: the tab to select (1 to 9)\n"
                : "") +
           "  --version       print the program version\n"
           "  --help          print this help\n"
           "Administration, also while the server runs:\n"
           "  tamblo-checkd [--data-dir DIR] COMMAND ...   (status, settings, registrar, cashier,\n"
           "  goods, receipts, receipt, reports, export, secrets; tamblo-checkd COMMAND --help "
           "for\n"
           "  each)\n";
}

namespace {

// Writes the UTF-8 bytes as they are and flushes, so the message appears even when the process
// exits right after.
void printTo(FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

std::optional<int> runCommonStartup(const QString& program, const QStringList& args,
                                    CommandLine* out) {
    // The local time zone is loaded before anything else, so every later step sees local times.
    loadLocalTimeZoneOnce();
    QString error;
    const auto parsed = parseCommandLine(args, &error);
    if (!parsed) {
        printTo(stderr, program + ": " + error + "\n");
        // Exit code 2 marks bad options or an unusable data folder; help, version and init end
        // with 0.
        return 2;
    }
    *out = *parsed;
    // Help wins over version, and both are answered before the data folder is prepared, so they
    // work without a usable folder.
    if (out->help) {
        printTo(stdout, usageText(program));
        return 0;
    }
    if (out->version) {
        printTo(stdout, program + " " + TAMBLO_VERSION + "\n");
        return 0;
    }
    if (!datadir::prepare(out->dataDir, &error)) {
        printTo(stderr, program + ": " + error + "\n");
        return 2;
    }
    if (out->init) {
        // The database file sits in the data folder; opening it is enough for init, and the handle
        // is released when this block ends.
        const auto db =
            Database::open(QDir(out->dataDir).filePath("db.sqlite"), out->dataDir, "init", &error);
        if (!db) {
            printTo(stderr, program + ": " + error + "\n");
            return 2;
        }
        // The default emulated registrar is set up in the registrars subfolder of the data folder.
        shtrih_emu::ensureDefaultDevice(QDir(out->dataDir).filePath("registrars"));
        // The key of the stored secrets, made now by the user that will read it. Without it
        // the server still runs; storing a secret then says why.
        if (!secret::ensureKey(&error)) {
            printTo(stderr, program + ": " + error + "\n");
        }
        printTo(stdout, out->dataDir + "\n");
        return 0;
    }
    // nullopt tells the caller to go on starting the program with *out filled.
    return std::nullopt;
}
