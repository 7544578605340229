/*
 * Runs the administrative command line. parse splits the arguments into words, value options and
 * flags. dispatch then looks the first words up in a fixed command table, checks the argument
 * count and the allowed options, opens the database in the data folder and calls the command's
 * handler with its connection. Each result is an AdminResult holding a status, standard output
 * text and error text, built by usage, refused or done. isAdminCommand decides from the raw
 * arguments whether a run is an admin command, runAdminCommand joins parsing and dispatch, and
 * notifyServer asks a running server to reload after a change.
 */
#include "app/admin_cli.h"

#include "app/admin_help.h"
#include "app/admin_internal.h"
#include "app/control_channel.h"
#include "common/data_dir.h"
#include "common/number_format.h"
#include "db/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTextStream>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

namespace admin {

namespace {

// How long notifyServer waits for the server's answer to "reload": 30000 ms, thirty seconds.
constexpr int kReloadTimeoutMs = 30000;

// Options that take a value; every other "--x" is a flag.
const QStringList kValueOptions{"data-dir",   "name",  "make",    "connection", "com-port",
                                "baud-index", "ip",    "ip-port", "width",      "password",
                                "timeout",    "fio",   "inn",     "date",       "shift",
                                "registrar",  "limit", "document", "tty",       "trace"};

// Options may stand anywhere; "--x=value" and "--x value" both work.
std::optional<Args> parse(const QStringList& list, QString* error) {
    // A single pass over the list. For example, ["registrar","set","3","--width","48","--json"]
    // gives the words registrar, set and 3, the value width=48, and json set.
    Args args;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QString& arg = list[i];
        // "-" (read from standard input) and negative numbers are values, not options.
        if (!arg.startsWith(u'-') || arg == u"-" || (arg.size() > 1 && arg[1].isDigit())) {
            args.words << arg;
            continue;
        }
        if (arg == u"-h" || arg == u"--help") {
            args.help = true;
            continue;
        }
        // A single-dash argument other than "-h", such as "-x", is refused outright.
        if (!arg.startsWith(QStringLiteral("--"))) {
            *error = QStringLiteral("неизвестный параметр ") + arg;
            return std::nullopt;
        }
        QString name = arg.mid(2);
        std::optional<QString> value;
        // The split is at the first '=', so "--fio=a=b" gives fio the value "a=b".
        if (const qsizetype eq = name.indexOf(u'='); eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
        }
        // A value option written without '=' takes the next argument whatever it looks like, so in
        // "--name --json" the text "--json" becomes the value.
        if (kValueOptions.contains(name)) {
            if (!value) {
                if (i + 1 >= list.size()) {
                    *error = QStringLiteral("параметру --%1 нужно значение").arg(name);
                    return std::nullopt;
                }
                value = list[++i];
            }
            args.values.insert(name, *value);
        } else if (name == u"json") {
            args.json = true;
        } else if (value) {
            *error = QStringLiteral("параметр --%1 не принимает значения").arg(name);
            return std::nullopt;
        } else {
            args.flags.insert(name);
        }
    }
    // data-dir is taken out of the values, so checkOptions never refuses it. An empty or missing
    // value means the default path, and the result is made absolute and cleaned; for example
    // "./data/" run from /srv becomes "/srv/data".
    QString dir = args.values.take(QStringLiteral("data-dir"));
    if (dir.isEmpty()) {
        dir = datadir::defaultPath();
    }
    args.dataDir = QDir::cleanPath(QDir(dir).absolutePath());
    return args;
}

} // namespace

// The hint line names the command's help: command "registrar" gives "Справка: tamblo-checkd
// registrar --help", and an empty command gives "tamblo-checkd --help".
AdminResult usage(const QString& message, const QString& command) {
    return {kAdminUsage,
            {},
            QStringLiteral("tamblo-checkd: ") + message +
                QStringLiteral("\nСправка: tamblo-checkd %1--help\n")
                    .arg(command.isEmpty() ? QString() : command + u' ')};
}

// A refusal has no standard output, only the prefixed message on the error text.
AdminResult refused(const QString& message) {
    return {kAdminRefused, {}, QStringLiteral("tamblo-checkd: ") + message + u'\n'};
}

AdminResult done(const QString& out) {
    return {kAdminDone, out, {}};
}

std::optional<int> number(const QString& text) {
    return fmt::parseInt(text);
}

// Only the exact value "-" reads one line from standard input; any other value, including an empty
// one, is returned as it is.
QString valueOrStdin(const QString& value) {
    if (value != u"-") {
        return value;
    }
    QTextStream in(stdin);
    return in.readLine();
}

// Each of askServer's outcomes gets its own message, and only a failure includes askServer's error
// text.
QString notifyServer(const QString& dataDir) {
    QJsonObject answer;
    QString error;
    switch (askServer(dataDir, {{QStringLiteral("command"), QStringLiteral("reload")}},
                      kReloadTimeoutMs, &answer, &error)) {
    case AskOutcome::Answered:
        return QStringLiteral("Сервер применил изменения.\n");
    case AskOutcome::NoServer:
        return QStringLiteral("Сервер не запущен: изменения вступят в силу при его запуске.\n");
    case AskOutcome::Failed:
        break;
    }
    return QStringLiteral("Изменения записаны, но сервер не подтвердил их (%1): он применит их "
                          "при следующем опросе.\n")
        .arg(error);
}

// The first pass finds the widest cell of each column over rows of any length. The second pads
// every cell except the last of its row to that width plus two, then trims the line. For example,
// rows [a,bbb] and [cc,d] give widths 2 and 3, printed as "a   bbb" and "cc  d".
QString table(const QList<QStringList>& rows) {
    QList<qsizetype> widths;
    for (const QStringList& row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (widths.size() <= i) {
                widths << 0;
            }
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    QString text;
    for (const QStringList& row : rows) {
        QString line;
        for (qsizetype i = 0; i < row.size(); ++i) {
            line += i + 1 < row.size() ? row[i].leftJustified(widths[i] + 2) : row[i];
        }
        text += line.trimmed() + u'\n';
    }
    return text;
}

// A value that is neither an array nor an object goes through toObject and prints as an empty
// object.
QString jsonText(const QJsonValue& value) {
    const QJsonDocument document =
        value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

namespace {

// What a command needs of the data folder.
enum class Folder { MustExist, PreparedIfMissing };

// One row of the command table. dispatch matches group and sub against the first two words, and
// synopsis doubles as the usage text.
struct Command {
    const char* group;
    const char* sub; // empty for a command without one
    const char* synopsis;
    int arguments; // after the command words; -1: one or more; kAnyArguments: any number
    // The value options and flags this command accepts; checkOptions refuses any others.
    OptionSpec options;
    // With PreparedIfMissing, openDatabase may create and prepare the folder; with MustExist, an
    // existing database is required.
    Folder folder;
    Handler run;
};

const OptionSpec kNone{};
// -2 is kept apart from -1, so the count check in dispatch lets any number of arguments through.
constexpr int kAnyArguments = -2;

// Built once on first use. dispatch keeps the last matching entry; polling start and polling stop
// share the same handler.
const std::vector<Command>& commands() {
    static const std::vector<Command> kCommands{
        {"status", "", "status", 0, kNone, Folder::MustExist, &status},
        {"settings", "show", "settings show", 0, kNone, Folder::MustExist, &settingsShow},
        {"settings", "set", "settings set KEY VALUE [KEY VALUE...]", -1, kNone,
         Folder::PreparedIfMissing, &settingsSet},
        {"registrar", "list", "registrar list", 0, kNone, Folder::MustExist, &registrarList},
        {"registrar", "add", "registrar add NUM [параметры]", 1, kRegistrarOptions,
         Folder::PreparedIfMissing, &registrarAdd},
        {"registrar", "set", "registrar set NUM [параметры]", 1, kRegistrarOptions,
         Folder::PreparedIfMissing, &registrarSet},
        {"registrar", "remove", "registrar remove NUM", 1, kNone, Folder::MustExist,
         &registrarRemove},
        {"registrar", "probe", "registrar probe NUM", 1, kNone, Folder::MustExist,
         &registrarProbe},
        {"registrar", "detect", "registrar detect [PATH...]", kAnyArguments, kNone,
         Folder::MustExist, &registrarDetect},
        {"cashier", "list", "cashier list", 0, kNone, Folder::MustExist, &cashierList},
        {"cashier",
         "set",
         "cashier set NN [--fio TEXT] [--password N] [--inn N]",
         1,
         {{"fio", "password", "inn"}, {}},
         Folder::PreparedIfMissing,
         &cashierSet},
        {"goods", "list", "goods list", 0, kNone, Folder::MustExist, &goodsList},
        {"goods",
         "import",
         "goods import FILE.csv [--replace]",
         1,
         {{}, {"replace"}},
         Folder::PreparedIfMissing,
         &goodsImport},
        {"goods", "clear", "goods clear", 0, kNone, Folder::MustExist, &goodsClear},
        {"receipts",
         "list",
         "receipts list [--date D] [--shift N] [--registrar N] [--limit N]",
         0,
         {{"date", "shift", "registrar", "limit"}, {}},
         Folder::MustExist,
         &receiptsList},
        {"receipt", "show", "receipt show NN", 1, kNone, Folder::MustExist, &receiptShow},
        {"reports",
         "list",
         "reports list [--registrar N]",
         0,
         {{"registrar"}, {}},
         Folder::MustExist,
         &reportsList},
        {"export", "z", "export z NN", 1, kNone, Folder::MustExist, &exportZ},
        {"journal", "list", "journal list", 0, kNone, Folder::MustExist, &journalList},
        {"journal",
         "settle",
         "journal settle № printed|not-printed [--document НОМЕР_ФД]",
         2,
         {{"document"}, {}},
         Folder::MustExist,
         &journalSettle},
        {"polling", "start", "polling start", 0, kNone, Folder::MustExist, &polling},
        {"polling", "stop", "polling stop", 0, kNone, Folder::MustExist, &polling},
        {"secrets", "list", "secrets list", 0, kNone, Folder::MustExist, &secretsList},
        {"secrets", "set", "secrets set NAME", 1, kNone, Folder::PreparedIfMissing, &secretsSet},
        {"secrets", "remove", "secrets remove NAME", 1, kNone, Folder::MustExist, &secretsRemove},
    };
    return kCommands;
}

std::unique_ptr<Database> openDatabase(const Args& args, bool forWriting, AdminResult* failure) {
    const QString dbPath = QDir(args.dataDir).filePath(QStringLiteral("db.sqlite"));
    QString error;
    // Files root made in the folder of the service's user (the database's journal among them)
    // would be left unwritable for the service.
    if (const QFileInfo folder(args.dataDir);
        ::geteuid() == 0 && folder.exists() && folder.ownerId() != 0) {
        *failure = refused(QStringLiteral("папка данных %1 принадлежит пользователю %2: "
                                          "запускайте команды от его имени (sudo -u %2 "
                                          "tamblo-checkd ...)")
                               .arg(args.dataDir, folder.owner()));
        return nullptr;
    }
    // Writing commands prepare the folder first. Read-only commands are refused unless db.sqlite
    // already exists, so they never open a path that has no database.
    if (forWriting) {
        if (!datadir::prepare(args.dataDir, &error)) {
            *failure = refused(error);
            return nullptr;
        }
    } else if (!QFile::exists(dbPath)) {
        *failure = refused(QStringLiteral("в папке данных %1 нет базы данных (подготовьте её: "
                                          "tamblo-checkd --data-dir %1 --init)")
                               .arg(args.dataDir));
        return nullptr;
    }
    // The connection is opened under the name "admin".
    auto db = Database::open(dbPath, args.dataDir, QStringLiteral("admin"), &error);
    if (!db) {
        *failure = refused(error);
    }
    return db;
}

// The name is the first two synopsis words, such as "registrar add". Value options are checked
// before flags, and the first one not allowed is refused with the group's help hint.
std::optional<AdminResult> checkOptions(const Args& args, const Command& command) {
    const QString name = QString::fromUtf8(command.synopsis).section(u' ', 0, 1);
    auto refuse = [&](const QString& option) {
        return usage(QStringLiteral("команда %1 не принимает параметр --%2").arg(name, option),
                     QString::fromUtf8(command.group));
    };
    for (auto it = args.values.constBegin(); it != args.values.constEnd(); ++it) {
        if (!command.options.values.contains(it.key())) {
            return refuse(it.key());
        }
    }
    for (const QString& flag : args.flags) {
        if (!command.options.flags.contains(flag)) {
            return refuse(flag);
        }
    }
    return std::nullopt;
}

} // namespace

// subs collects the group's subcommands for the error text. The lookup keeps the last match, and
// an entry with an empty sub matches whatever the second word is.
AdminResult dispatch(const Args& args) {
    const QString group = args.words.value(0);
    QStringList subs;
    for (const Command& c : commands()) {
        if (group == QLatin1String(c.group) && *c.sub) {
            subs << QString::fromUtf8(c.sub);
        }
    }
    const Command* found = nullptr;
    for (const Command& c : commands()) {
        if (group == QLatin1String(c.group) &&
            (!*c.sub || args.words.value(1) == QLatin1String(c.sub))) {
            found = &c;
        }
    }
    // Help is answered before the command is looked up, so "foo --help" reaches helpText even for
    // an unknown group.
    if (args.help) {
        return done(helpText(group));
    }
    if (!found) {
        if (subs.isEmpty()) {
            return usage(QStringLiteral("неизвестная команда ") + group, {});
        }
        return usage(args.words.size() < 2
                         ? QStringLiteral("нужна команда: %1 %2").arg(group, subs.join(u'|'))
                         : QStringLiteral("неизвестная команда %1 %2").arg(group, args.words[1]),
                     group);
    }
    // given counts the words after the command words. For example, "settings set" with no words is
    // refused by the -1 rule, while "registrar detect" with none passes.
    const qsizetype given = args.words.size() - (*found->sub ? 2 : 1);
    if (found->arguments >= 0 ? given != found->arguments
                              : found->arguments == -1 && given < 1) {
        return usage(QStringLiteral("использование: tamblo-checkd ") +
                         QString::fromUtf8(found->synopsis),
                     group);
    }
    // Options are checked before the database is opened, so a wrong option never prepares a data
    // folder.
    if (auto bad = checkOptions(args, *found)) {
        return *bad;
    }
    AdminResult failure;
    const auto db = openDatabase(args, found->folder == Folder::PreparedIfMissing, &failure);
    if (!db) {
        return failure;
    }
    // db owns the database until the handler returns; the handler only gets its connection.
    return found->run(args, db->connection());
}

} // namespace admin

// Skips the value that follows --data-dir or --show, then treats the first argument not starting
// with '-' as a command. So "--data-dir /x --init" is not an admin command, but "--data-dir /x
// status" is.
bool isAdminCommand(const QStringList& args) {
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--data-dir" || args[i] == u"--show") {
            ++i; // its value
        } else if (!args[i].startsWith(u'-')) {
            return true;
        }
    }
    return false;
}

AdminResult runAdminCommand(const QStringList& list) {
    QString error;
    const std::optional<admin::Args> args = admin::parse(list, &error);
    if (!args) {
        // A parse error carries no command name, so its hint points at the general help.
        return admin::usage(error, {});
    }
    return admin::dispatch(*args);
}
