/*
 * Implements the tamblo-registrar command line, which lists, adds, inspects, changes and serves
 * the emulated Shtrih-M and ATOL registrars whose state lives in the registrars folder under the
 * data directory. run() first has parse() split the arguments into positional words and known
 * options. It then checks that each option is used with the command it belongs to, resolves the
 * folder, and dispatches to list(), addShtrih(), addAtol(), deviceCommand() or serve(). Every path
 * ends in an Outcome. usage() fills it with kExitUsage and a message line, while json() and the
 * tape branches fill it with kExitOk and the bytes to print.
 */
#include "registrar_cli.h"

#include "common/data_dir.h"
#include "common/number_format.h"
#include "fiscal/emulator/atol_admin.h"
#include "fiscal/emulator/shtrih_admin.h"
#include "registrar_serve.h"

#include <QDir>
#include <QJsonDocument>
#include <optional>

namespace registrar_cli {

namespace {

// Used whenever an ATOL address has no ":PORT" part and whenever add-atol is given no PORT.
constexpr int kDefaultAtolPort = 5555;

// Printed verbatim for --help. Its description of arguments and keys should stay in step with the
// checks in parse(), run() and deviceCommand().
const char kUsage[] =
    R"(Usage: tamblo-registrar [--data-dir DIR] COMMAND [ARGUMENTS]

The emulated fiscal registrars of tamblo-check: their state lives in DIR/registrars and may be
changed while the server runs.

Commands:
  list                                   both makes' devices (JSON)
  add-shtrih LD [--name N] [--com P]     adds Shtrih-M logical device LD (COM port LD by default)
  add-atol IP [PORT]                     adds an ATOL network device (port 5555 by default)
  status shtrih LD | status atol IP[:PORT]
                                         the device's state (JSON)
  tape shtrih LD | tape atol IP[:PORT]   the device's paper tape
  set shtrih LD KEY [VALUE] | set atol IP[:PORT] KEY [VALUE]
                                         changes the device's state or injects a fault
  serve shtrih LD --tcp HOST:PORT | --pty LINK [--exec METHOD=MS,...] [--stats FILE]
                                         serves the device on a line with the registrar's
                                         own protocol until SIGTERM: a TCP port, or a
                                         pseudo-terminal linked at LINK (a serial port for
                                         the server); --exec gives commands an execution
                                         time (e.g. FNCloseCheckEx=410, *=5), --stats
                                         writes the line's figures at the end

Options:
  --data-dir DIR   data folder; default $TAMBLO_CHECK_HOME, else the per-user folder
                   "tamblo-check"
  --help           this text

Keys of set shtrih:
  mode N, submode N, paper in|out|active-out, next-close-result N, close-signs-total MONEY,
  device-time MS (each close prints for MS ms, a Z report five times as long),
  clock-offset SECONDS, clock ISO-DATE-TIME, raise METHOD, raise-after METHOD,
  fail-after METHOD, die METHOD, die-after METHOD, char-width N, print-width N,
  table T.R.F=VALUE,
  shift-opened-at ISO-DATE-TIME, serial TEXT, inn TEXT, name TEXT, com-port N,
  cash-in-drawer MONEY, z-report, clear-faults, clear-tape
  Faults on a served line, at the next command of METHOD: nak, drop-answer, bad-lrc,
  split-answer, delay-answer, busy, stray-ff, cut-after, drop-ack (raise and fail-after cut
  the line there; die and die-after end the serving process)

Keys of set atol:
  paper in|out, device-time MS (as for shtrih), shift-opened-at ISO-DATE-TIME,
  clock-offset SECONDS, clock ISO-DATE-TIME,
  close-fails N, check-closed-failures N, raise METHOD, raise-after METHOD,
  fail-after METHOD, die METHOD, die-after METHOD, user-password TEXT, clear-faults,
  clear-tape
)";

// Keys that take no value.
bool valueless(const QString& key) {
    // For set, a KEY standing alone is accepted only if it is one of these. Every other key needs
    // a VALUE.
    return key == u"clear-faults" || key == u"clear-tape" || key == u"z-report";
}

struct AtolRef {
    QString ip;
    int port = kDefaultAtolPort;
};

// name and com are optional so that an absent option differs from one given empty. The serve
// fields use an empty string for "not given", and run() tests them that way.
struct CommandLine {
    QString dataDir;
    QStringList words; // command and its positional arguments
    std::optional<QString> name;
    std::optional<QString> com;
    ServeOptions serve;
    bool help = false;
};

// The message goes into the Outcome's last member, and there is no output to print.
Outcome usage(const QString& line) {
    return {kExitUsage, {}, line};
}

Outcome json(const QJsonObject& object) {
    return {kExitOk, QJsonDocument(object).toJson(QJsonDocument::Indented), {}};
}

// Options may stand anywhere; "--x=value" and "--x value" both work.
std::optional<CommandLine> parse(const QStringList& args, QString* error) {
    // --help does not end parsing. An unknown option that comes after it still makes parse() fail
    // before run() sees the help flag.
    CommandLine line;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (arg == u"--help" || arg == u"-h") {
            line.help = true;
            continue;
        }
        // Anything that does not start with "--" is positional, including single-dash words other
        // than -h.
        if (!arg.startsWith(u"--")) {
            line.words.append(arg);
            continue;
        }
        QString option = arg;
        std::optional<QString> value;
        // In "--data-dir=/tmp" the option is "--data-dir" and the value is "/tmp". "--data-dir="
        // gives an empty value, which counts as given, and run() then falls back to the default
        // folder.
        if (const qsizetype eq = arg.indexOf(u'='); eq > 0) {
            option = arg.left(eq);
            value = arg.mid(eq + 1);
        }
        static const QStringList kOptions{u"--data-dir"_qs, u"--name"_qs, u"--com"_qs,  u"--tcp"_qs,
                                          u"--pty"_qs,      u"--exec"_qs, u"--stats"_qs};
        if (!kOptions.contains(option)) {
            *error = u"unknown option "_qs + option;
            return std::nullopt;
        }
        // Without "=", the next argument is taken as the value whatever it looks like. For
        // example, "--name --com" sets the name to "--com".
        if (!value) {
            if (i + 1 >= args.size()) {
                *error = option + u" needs a value"_qs;
                return std::nullopt;
            }
            value = args[++i];
        }
        // A repeated option keeps its last value.
        if (option == u"--data-dir") {
            line.dataDir = *value;
        } else if (option == u"--name") {
            line.name = *value;
        } else if (option == u"--com") {
            line.com = *value;
        } else if (option == u"--tcp") {
            line.serve.tcp = *value;
        } else if (option == u"--pty") {
            line.serve.pty = *value;
        } else if (option == u"--exec") {
            line.serve.exec = *value;
        } else {
            line.serve.stats = *value;
        }
    }
    return line;
}

// Zero, negatives and text that fmt::parseInt rejects all give nullopt.
std::optional<int> positive(const QString& text) {
    const std::optional<int> n = fmt::parseInt(text);
    return n && *n > 0 ? n : std::nullopt;
}

std::optional<AtolRef> atolRef(const QString& text) {
    AtolRef ref;
    const qsizetype colon = text.lastIndexOf(u':');
    ref.ip = colon < 0 ? text : text.left(colon);
    if (colon >= 0) {
        const std::optional<int> port = positive(text.mid(colon + 1));
        if (!port || *port > 65535) {
            return std::nullopt;
        }
        ref.port = *port;
    }
    return ref;
}

QString atolName(const AtolRef& ref) {
    return u"%1:%2"_qs.arg(ref.ip).arg(ref.port);
}

Outcome list(const QString& dir) {
    // The default Shtrih-M device is ensured before listing.
    shtrih_emu::ensureDefaultDevice(dir);
    return json(QJsonObject{{u"shtrih"_qs, shtrih_emu::listDevices(dir)},
                            {u"atol"_qs, atol_emu::listDevices(dir)}});
}

Outcome addShtrih(const QString& dir, const CommandLine& line) {
    // Exactly the command and LD are allowed. --name and --com arrive as options, not words.
    if (line.words.size() != 2) {
        return usage(u"add-shtrih takes LD [--name N] [--com P]"_qs);
    }
    const std::optional<int> ld = positive(line.words[1]);
    if (!ld) {
        return usage(u"the logical device number must be a positive number: "_qs + line.words[1]);
    }
    // Without --com, the COM port equals the logical device number, so "add-shtrih 3" uses COM
    // port 3.
    const std::optional<int> com = line.com ? positive(*line.com) : ld;
    if (!com) {
        return usage(u"the COM port must be a positive number: "_qs + line.com.value_or(QString()));
    }
    QString error;
    // A refusal from the emulator, with its reason, is reported as a usage error.
    if (!shtrih_emu::addDevice(dir, *ld, line.name.value_or(QString()), *com, &error)) {
        return usage(error);
    }
    return {};
}

Outcome addAtol(const QString& dir, const CommandLine& line) {
    if (line.words.size() < 2 || line.words.size() > 3) {
        return usage(u"add-atol takes IP [PORT]"_qs);
    }
    int port = kDefaultAtolPort;
    if (line.words.size() == 3) {
        const std::optional<int> p = positive(line.words[2]);
        if (!p) {
            return usage(u"the port must be a positive number: "_qs + line.words[2]);
        }
        port = *p;
    }
    QString error;
    if (!atol_emu::addDevice(dir, line.words[1], port, &error)) {
        return usage(error);
    }
    return {};
}

// status, tape and set: MAKE DEVICE [...]
Outcome deviceCommand(const QString& dir, const CommandLine& line) {
    const QString& command = line.words[0];
    // status and tape need exactly three words: command, make and device. set needs one or two
    // more. For example, "set shtrih 1 paper out" has five words, so extra is 2 and value is
    // "out".
    const qsizetype extra = line.words.size() - 3;
    const bool isSet = command == u"set";
    if (line.words.size() < 3 || (!isSet && extra != 0) || (isSet && (extra < 1 || extra > 2))) {
        return usage(isSet ? u"set takes shtrih LD KEY [VALUE] or atol IP[:PORT] KEY [VALUE]"_qs
                           : command + u" takes shtrih LD or atol IP[:PORT]"_qs);
    }
    const QString& make = line.words[1];
    const QString& device = line.words[2];
    const QString key = isSet ? line.words[3] : QString();
    const QString value = extra == 2 ? line.words[4] : QString();
    if (isSet && extra == 1 && !valueless(key)) {
        return usage(u"set "_qs + key + u" needs a value"_qs);
    }

    if (make == u"shtrih") {
        const std::optional<int> ld = positive(device);
        if (!ld) {
            return usage(u"the logical device number must be a positive number: "_qs + device);
        }
        // The default device is ensured first so that it can be addressed even in a folder where
        // it has not been created yet.
        shtrih_emu::ensureDefaultDevice(dir);
        // The status lookup doubles as the existence check for tape and set as well.
        const std::optional<QJsonObject> state = shtrih_emu::status(dir, *ld);
        if (!state) {
            return usage(u"no Shtrih-M logical device "_qs + device);
        }
        if (command == u"status") {
            return json(*state);
        }
        if (command == u"tape") {
            // The tape is returned as UTF-8 text rather than JSON.
            return {kExitOk, shtrih_emu::tapeText(dir, *ld).toUtf8(), {}};
        }
        QString error;
        if (!shtrih_emu::setState(dir, *ld, key, value, &error)) {
            return usage(error);
        }
        return {};
    }
    if (make == u"atol") {
        const std::optional<AtolRef> ref = atolRef(device);
        if (!ref) {
            return usage(u"an ATOL device is IP or IP:PORT, not "_qs + device);
        }
        const std::optional<QJsonObject> state = atol_emu::status(dir, ref->ip, ref->port);
        if (!state) {
            return usage(u"no ATOL device "_qs + atolName(*ref));
        }
        if (command == u"status") {
            return json(*state);
        }
        if (command == u"tape") {
            return {kExitOk, atol_emu::tapeText(dir, ref->ip, ref->port).toUtf8(), {}};
        }
        QString error;
        if (!atol_emu::setState(dir, ref->ip, ref->port, key, value, &error)) {
            return usage(error);
        }
        return {};
    }
    // The make is reached only after the word counts have passed, so a bad make is reported here.
    return usage(u"the make is shtrih or atol, not "_qs + make);
}

} // namespace

// The checks run in this order: parse errors, then --help (which wins over a missing command),
// then the command's presence, then whether the given options belong to it, and only then the
// folder and dispatch.
Outcome run(const QStringList& args) {
    QString error;
    const std::optional<CommandLine> line = parse(args, &error);
    if (!line) {
        return usage(error);
    }
    if (line->help) {
        return {kExitOk, QByteArray(kUsage), {}};
    }
    if (line->words.isEmpty()) {
        return usage(u"no command; see tamblo-registrar --help"_qs);
    }
    const QString& command = line->words[0];
    if ((line->name || line->com) && command != u"add-shtrih") {
        return usage(u"--name and --com belong to add-shtrih"_qs);
    }
    const ServeOptions& serving = line->serve;
    // Any non-empty serve field with another command is refused, even if only --stats was given.
    if (command != u"serve" && !(serving.tcp.isEmpty() && serving.pty.isEmpty() &&
                                 serving.exec.isEmpty() && serving.stats.isEmpty())) {
        return usage(u"--tcp, --pty, --exec and --stats belong to serve"_qs);
    }
    // A missing or empty --data-dir falls back to datadir::defaultPath(). The device state always
    // sits in its registrars subfolder.
    const QString dataDir = line->dataDir.isEmpty() ? datadir::defaultPath() : line->dataDir;
    const QString dir = QDir(dataDir).filePath(u"registrars"_qs);

    if (command == u"list") {
        if (line->words.size() != 1) {
            return usage(u"list takes no arguments"_qs);
        }
        return list(dir);
    }
    if (command == u"add-shtrih") {
        return addShtrih(dir, *line);
    }
    if (command == u"add-atol") {
        return addAtol(dir, *line);
    }
    if (command == u"status" || command == u"tape" || command == u"set") {
        return deviceCommand(dir, *line);
    }
    if (command == u"serve") {
        // serve receives all the positional words and validates its own arguments.
        return serve(dir, line->words, serving);
    }
    return usage(u"unknown command "_qs + command + u"; see tamblo-registrar --help"_qs);
}

} // namespace registrar_cli
