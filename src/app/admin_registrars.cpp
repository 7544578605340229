// tamblo-checkd registrar list | add NUM | set NUM | remove NUM

#include "app/admin_internal.h"
#include "common/number_format.h"
#include "db/pos_record.h"
#include "db/pos_rules.h"
#include "db/transaction.h"
#include "fiscal/registrar_connection.h"
#include "fiscal/wire/shtrih_link_settings.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace admin {

namespace {

// The device file of a record on a serial line; empty for an emulated one or one on TCP.
QString devicePathOf(const PosRecord& p) {
    // Implements the registrar list, add, set and remove commands over PosRecord rows.
    // applyOptions writes the command-line values and flags into one record and gathers every
    // problem rather than stopping at the first. store serves both add and set in one transaction:
    // it loads or defaults the record, applies the options, fills add-only defaults, checks the
    // record, saves and commits, then appends the server notification and any warnings. address,
    // kind and describe build the text used by list and by the success message; toJson builds the
    // JSON form. Here a path is returned only when shtrihLinkOf gives a link that is not TCP.
    const std::optional<ShtrihLinkSettings> link = shtrihLinkOf(p);
    return link && !link->tcp ? link->path : QString();
}

// This is an index passed to posBaudRateText, not a baud rate itself.
constexpr int kDefaultBaudIndex = 6; // 115200
constexpr int kDefaultTimeout = 100;

// Matching is on the trimmed, lower-cased text against the '|'-separated alternatives of each
// entry, and the result is 1-based. For example, "Атол" becomes "атол", matches the second entry
// and gives 2; text that matches nothing gives nullopt.
std::optional<int> choice(const QString& text, const QStringList& names) {
    const QString t = text.trimmed().toLower();
    for (qsizetype i = 0; i < names.size(); ++i) {
        if (names[i].split(u'|').contains(t)) {
            return int(i) + 1;
        }
    }
    return std::nullopt;
}

// Applies the options to pos; an empty list when they all could be read.
QStringList applyOptions(const Args& args, PosRecord& pos) {
    QStringList problems;
    const QMap<QString, QString>& v = args.values;
    // An option that is absent leaves its field alone. Text that does not parse is added to
    // problems and also leaves the field unchanged, so later checks still see a whole record.
    auto integer = [&](const char* option, int* target) {
        const QString key = QLatin1String(option);
        if (!v.contains(key)) {
            return;
        }
        // Only --password is read through valueOrStdin; the other integer options use their text
        // as given.
        const QString text = key == u"password" ? valueOrStdin(v[key]) : v[key];
        if (const std::optional<int> n = number(text)) {
            *target = *n;
        } else {
            problems << QStringLiteral("--%1: нужно целое число, а не \"%2\"").arg(key, text);
        }
    };
    if (v.contains(QStringLiteral("make"))) {
        if (const auto make =
                choice(v[QStringLiteral("make")],
                       {QStringLiteral("shtrih|штрих|штрих-м|1"), QStringLiteral("atol|атол|2")})) {
            // --make stores 1 for Shtrih and 2 for ATOL, the codes that store and the ATOL checks
            // below test.
            pos.type_pos = *make;
        } else {
            problems << QStringLiteral("--make: shtrih или atol, а не \"%1\"")
                            .arg(v[QStringLiteral("make")]);
        }
    }
    if (v.contains(QStringLiteral("connection"))) {
        if (const auto connection = choice(v[QStringLiteral("connection")],
                                           {QStringLiteral("com|1"), QStringLiteral("usb|2"),
                                            QStringLiteral("tcp|tcp/ip|3")})) {
            // --connection stores 1 for COM, 2 for USB and 3 for TCP; address reads codes 1 and 3.
            pos.type_connect = *connection;
        } else {
            problems << QStringLiteral("--connection: com, usb или tcp, а не \"%1\"")
                            .arg(v[QStringLiteral("connection")]);
        }
    }
    if (v.contains(QStringLiteral("name"))) {
        pos.NaimLogical = v[QStringLiteral("name")];
    }
    if (v.contains(QStringLiteral("ip"))) {
        pos.IPADDRESS = v[QStringLiteral("ip")].trimmed();
    }
    if (v.contains(QStringLiteral("tty"))) {
        pos.devicePath = v[QStringLiteral("tty")].trimmed();
    }
    if (v.contains(QStringLiteral("trace"))) {
        const QString trace = v[QStringLiteral("trace")].trimmed().toLower();
        // The value is lower-cased first, so "ON" and "Off" are accepted.
        if (trace == u"on" || trace == u"off") {
            pos.trace = trace == u"on";
        } else {
            problems << QStringLiteral("--trace: on или off, а не \"%1\"").arg(trace);
        }
    }
    // Giving both flags is a problem; giving neither leaves emulated as it was, which for set
    // keeps the stored value.
    if (args.flags.contains(QStringLiteral("emulated")) &&
        args.flags.contains(QStringLiteral("device"))) {
        problems << QStringLiteral("--emulated и --device вместе");
    } else if (args.flags.contains(QStringLiteral("emulated"))) {
        pos.emulated = true;
    } else if (args.flags.contains(QStringLiteral("device"))) {
        pos.emulated = false;
    }
    integer("com-port", &pos.COM_port);
    integer("baud-index", &pos.COM_BAUDRATE);
    integer("ip-port", &pos.IPPORT);
    integer("width", &pos.width_check);
    integer("password", &pos.password);
    integer("timeout", &pos.TimeOut);
    // This follows the same pattern as emulated and device: both flags conflict, and neither keeps
    // the current noCheck.
    if (args.flags.contains(QStringLiteral("no-check")) &&
        args.flags.contains(QStringLiteral("check"))) {
        problems << QStringLiteral("--no-check и --check вместе");
    } else if (args.flags.contains(QStringLiteral("no-check"))) {
        pos.noCheck = true;
    } else if (args.flags.contains(QStringLiteral("check"))) {
        pos.noCheck = false;
    }
    return problems;
}

QString address(const PosRecord& pos) {
    // When shtrihLinkOf yields a link, its data wins: TCP shows where(), and a serial line shows
    // the COM number, the device path and the speed.
    if (const std::optional<ShtrihLinkSettings> link = shtrihLinkOf(pos)) {
        return link->tcp ? link->where()
                         : QStringLiteral("COM%1 (%2), %3")
                               .arg(pos.COM_port)
                               .arg(link->path, posBaudRateText(pos.COM_BAUDRATE));
    }
    // Records without such a link fall back to the type code: COM and TCP get an address, and USB
    // or an unknown code gives an empty cell.
    switch (pos.type_connect) {
    case 1:
        return QStringLiteral("COM%1, %2").arg(pos.COM_port).arg(posBaudRateText(pos.COM_BAUDRATE));
    case 3:
        return pos.IPADDRESS + u':' + QString::number(pos.IPPORT);
    default:
        return {};
    }
}

QString kind(const PosRecord& pos) {
    return pos.emulated ? kEmulatedRegistrar : QStringLiteral("устройство");
}

QString describe(const PosRecord& pos) {
    return QStringLiteral("%1 (%2, %3 %4; %5)")
        .arg(pos.NaimLogical, posMakeName(pos.type_pos), posConnectionName(pos.type_connect),
             address(pos), kind(pos));
}

// The password itself is never written, only whether one is set; INN, serial number and FN go out
// as strings so their digits are kept.
QJsonObject toJson(const PosRecord& p) {
    return {
        {QStringLiteral("num"), p.num},
        {QStringLiteral("name"), p.NaimLogical},
        {QStringLiteral("organisation"), p.Naim_Org},
        {QStringLiteral("make"), p.type_pos},
        {QStringLiteral("makeName"), posMakeName(p.type_pos)},
        {QStringLiteral("connection"), p.type_connect},
        {QStringLiteral("connectionName"), posConnectionName(p.type_connect)},
        {QStringLiteral("comPort"), p.COM_port},
        {QStringLiteral("baudIndex"), p.COM_BAUDRATE},
        {QStringLiteral("baudRate"), posBaudRateText(p.COM_BAUDRATE)},
        {QStringLiteral("ip"), p.IPADDRESS},
        {QStringLiteral("ipPort"), p.IPPORT},
        {QStringLiteral("width"), p.width_check},
        {QStringLiteral("noCheck"), p.noCheck},
        {QStringLiteral("timeout"), p.TimeOut},
        {QStringLiteral("ownPassword"), p.password != 0},
        {QStringLiteral("inn"), QString::number(p.INN)},
        {QStringLiteral("serialNumber"), QString::number(p.NumProizv)},
        {QStringLiteral("fn"), QString::number(p.FN)},
        {QStringLiteral("fnExpiry"),
         p.FNDATE.isValid() ? p.FNDATE.toString(Qt::ISODate) : QString()},
        {QStringLiteral("taxType"), p.taxType},
        {QStringLiteral("emulated"), p.emulated},
        {QStringLiteral("devicePath"), devicePathOf(p)},
        {QStringLiteral("trace"), p.trace},
    };
}

// Add and set: the record is read, changed and stored in one write transaction.
AdminResult store(const Args& args, const QSqlDatabase& sql, bool adding) {
    const QString command =
        adding ? QStringLiteral("registrar add") : QStringLiteral("registrar set");
    const std::optional<int> num = number(args.words.value(2));
    // Numbers below 1 are refused here for add and set, whereas remove accepts any integer.
    if (!num || *num < 1) {
        return usage(command + QStringLiteral(" ждёт номер кассы (целое число от 1)"),
                     QStringLiteral("registrar"));
    }
    // set needs at least one value or flag; add with nothing falls back to the defaults.
    if (!adding && args.values.isEmpty() && args.flags.isEmpty()) {
        return usage(QStringLiteral("registrar set: укажите, что изменить"),
                     QStringLiteral("registrar"));
    }
    // The existence check and the save share this transaction, so the add and set refusals reflect
    // the same state that is written.
    Transaction transaction(sql);
    if (!transaction.isActive()) {
        return refused(transaction.error());
    }
    const std::optional<PosRecord> existing = findPos(sql, *num);
    if (adding && existing) {
        return refused(
            QStringLiteral("касса № %1 уже есть в списке (изменить: registrar set %1)").arg(*num));
    }
    if (!adding && !existing) {
        return refused(
            QStringLiteral("кассы № %1 нет в списке (добавить: registrar add %1)").arg(*num));
    }
    // A new record starts as a Shtrih on COM1 at the default speed index and timeout; options and
    // add-only defaults are applied on top.
    PosRecord pos;
    if (existing) {
        pos = *existing;
    } else {
        pos.num = *num;
        pos.type_pos = 1;
        pos.COM_port = 1;
        pos.COM_BAUDRATE = kDefaultBaudIndex;
        pos.TimeOut = kDefaultTimeout;
    }
    // Parse problems are kept while the add defaults below are still applied; all of them are
    // reported together afterwards.
    QStringList problems = applyOptions(args, pos);
    if (adding) {
        // A record is a device unless it says it is the emulator; ATOL registrars have no
        // driver of their own yet and are always emulated.
        if (pos.type_pos == 2 && !args.flags.contains(QStringLiteral("device"))) {
            pos.emulated = true;
        }
        // Without --connection, an ATOL registrar or a given --ip means TCP (3); anything else
        // means COM (1).
        if (!args.values.contains(QStringLiteral("connection"))) {
            pos.type_connect =
                pos.type_pos == 2 || args.values.contains(QStringLiteral("ip")) ? 3 : 1;
        }
        // A TCP record gets the maker's default port unless --ip-port was given; this also applies
        // when --ip-port failed to parse.
        if (pos.type_connect == 3 && !args.values.contains(QStringLiteral("ip-port"))) {
            pos.IPPORT = pos.type_pos == 2 ? kDefaultAtolPort : kDefaultShtrihTcpPort;
        }
        if (!args.values.contains(QStringLiteral("name"))) {
            pos.NaimLogical =
                pos.type_pos == 2 ? QStringLiteral("Атол") : QStringLiteral("Штрих-М");
        }
    }
    if (pos.type_pos == 2 && !pos.emulated) {
        problems << QStringLiteral("кассы Атол пока только эмулируются (--emulated)");
    }
    // checkPosRecord runs only on a record whose options all parsed, so its messages never mix
    // with parse errors.
    if (problems.isEmpty()) {
        problems = checkPosRecord(pos);
    }
    if (!problems.isEmpty()) {
        return refused(
            problems.join(QStringLiteral("\ntamblo-checkd: ")) +
            QStringLiteral("\nКасса № %1 не %2.").arg(*num).arg(adding ? "добавлена" : "изменена"));
    }
    // If savePos fails, the || skips the commit.
    if (!savePos(sql, pos) || !transaction.commit()) {
        return refused(QStringLiteral("не удалось записать кассу - ") + transaction.error());
    }
    // notifyServer's text is appended to the success message after the commit.
    AdminResult result = done(QStringLiteral("Касса № %1 %2: %3\n")
                                  .arg(*num)
                                  .arg(adding ? "добавлена" : "изменена")
                                  .arg(describe(pos)) +
                              notifyServer(args.dataDir));
    for (const QString& warning : posRecordWarnings(pos)) {
        result.err += QStringLiteral("Внимание: ") + warning + u'\n';
    }
    // Shared-device warnings are computed over all registrars and kept only if they mention this
    // number. "№ N " ends in a space, so for registrar 1 a warning about № 12 does not match.
    for (const QString& warning : sharedDeviceWarnings(loadAllPos(sql))) {
        if (warning.contains(QStringLiteral("№ %1 ").arg(*num))) {
            result.err += QStringLiteral("Внимание: ") + warning + u'\n';
        }
    }
    return result;
}

} // namespace

// The first list holds the options that take a value, and the second holds the flags; the names
// match the keys that applyOptions reads.
const OptionSpec kRegistrarOptions{{"name", "make", "connection", "com-port", "baud-index", "ip",
                                    "ip-port", "width", "password", "timeout", "tty", "trace"},
                                   {"no-check", "check", "emulated", "device"}};

AdminResult registrarList(const Args& args, const QSqlDatabase& db) {
    const std::vector<PosRecord> all = loadAllPos(db);
    if (args.json) {
        QJsonArray array;
        for (const PosRecord& pos : all) {
            array.append(toJson(pos));
        }
        return done(jsonText(array));
    }
    if (all.empty()) {
        return done(QStringLiteral("Список касс пуст.\n"));
    }
    QList<QStringList> rows{{"№", "Наименование", "Производитель", "Касса", "Подключение", "Адрес",
                             "Ширина", "Без чека", "ИНН", "№ ФН", "Срок ФН"}};
    for (const PosRecord& p : all) {
        rows << QStringList{QString::number(p.num),
                            p.NaimLogical,
                            posMakeName(p.type_pos),
                            kind(p),
                            posConnectionName(p.type_connect),
                            address(p),
                            QString::number(p.width_check),
                            p.noCheck ? QStringLiteral("да") : QStringLiteral("нет"),
                            p.INN ? QString::number(p.INN) : QString(),
                            p.FN ? QString::number(p.FN) : QString(),
                            p.FNDATE.isValid() ? fmt::formatDate(p.FNDATE) : QString()};
    }
    return done(table(rows));
}

AdminResult registrarAdd(const Args& args, const QSqlDatabase& db) {
    return store(args, db, true);
}

AdminResult registrarSet(const Args& args, const QSqlDatabase& db) {
    return store(args, db, false);
}

AdminResult registrarRemove(const Args& args, const QSqlDatabase& sql) {
    const std::optional<int> num = number(args.words.value(2));
    if (!num) {
        return usage(QStringLiteral("registrar remove ждёт номер кассы"),
                     QStringLiteral("registrar"));
    }
    Transaction transaction(sql);
    if (!transaction.isActive()) {
        return refused(transaction.error());
    }
    // The lookup runs inside the transaction, so a missing registrar is refused before deletePos
    // is called.
    if (!findPos(sql, *num)) {
        return refused(QStringLiteral("кассы № %1 нет в списке").arg(*num));
    }
    if (!deletePos(sql, *num) || !transaction.commit()) {
        return refused(QStringLiteral("не удалось удалить кассу - ") + transaction.error());
    }
    // The server is notified only after a successful commit, and its text follows the removal
    // message.
    return done(QStringLiteral("Касса № %1 удалена из списка.\n").arg(*num) +
                notifyServer(args.dataDir));
}

} // namespace admin
