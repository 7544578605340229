/*
 * Gathers and serialises the server's status. fillFromDataFolder reads the settings, the waiting
 * input files, the deferred queue, the registrar records and the undecided journal entries from
 * the database. toJson writes the whole status, and fromJson reads it back while recomputing what
 * is derived. Registrar readings are optional, and an absent reading round-trips as a null
 * reachable. Warning texts come from healthWarnings for each registrar and from journalWarnings
 * for undecided documents, and ServerStatus::warnings joins the two.
 */
#include "app/server_status.h"

#include "fiscal/wire/shtrih_link_settings.h"

#include "common/number_format.h"
#include "db/pos_record.h"
#include "db/pos_rules.h"
#include "db/print_journal.h"
#include "db/settings_record.h"
#include "exchange/folder_scan.h"

#include <QDir>
#include <QJsonArray>
#include <QSqlQuery>
#include <algorithm>

namespace {

using Paper = RegistrarReading::Paper;

// An invalid time becomes an empty string, which fromIso reads back as an invalid QDateTime.
QString isoText(const QDateTime& dt) {
    if (!dt.isValid()) {
        return {};
    }
    // With the offset, so a reader elsewhere knows which moment it is.
    return dt.toOffsetFromUtc(dt.offsetFromUtc()).toString(Qt::ISODate);
}

// Any parsed time is moved to local time; text that is missing or not ISO gives an invalid
// QDateTime.
QDateTime fromIso(const QJsonValue& value) {
    const QDateTime dt = QDateTime::fromString(value.toString(), Qt::ISODate);
    return dt.isValid() ? dt.toLocalTime() : QDateTime();
}

QString dateText(const QDate& date) {
    return date.isValid() ? date.toString(Qt::ISODate) : QString();
}

// paperText and paperFromText are inverses for the three known states; any other text, the empty
// string included, reads back as Unknown.
QString paperText(Paper paper) {
    switch (paper) {
    case Paper::Present:
        return QStringLiteral("present");
    case Paper::Out:
        return QStringLiteral("out");
    case Paper::WaitingContinue:
        return QStringLiteral("waiting-continue");
    case Paper::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

Paper paperFromText(const QString& text) {
    if (text == u"present") {
        return Paper::Present;
    }
    if (text == u"out") {
        return Paper::Out;
    }
    if (text == u"waiting-continue") {
        return Paper::WaitingContinue;
    }
    return Paper::Unknown;
}

// A link from shtrihLinkOf, when the record has one, wins over the connection type. Type 3 gives
// the IP address, with ':port' added only when the port is positive; type 1 gives COM plus the
// port number; any other type gives an empty address.
QString registrarAddress(const PosRecord& pos) {
    if (const std::optional<ShtrihLinkSettings> link = shtrihLinkOf(pos)) {
        return link->where();
    }
    if (pos.type_connect == 3) {
        return pos.IPPORT > 0 ? pos.IPADDRESS + u':' + QString::number(pos.IPPORT) : pos.IPADDRESS;
    }
    if (pos.type_connect == 1) {
        return QStringLiteral("COM") + QString::number(pos.COM_port);
    }
    return {};
}

// An absent value becomes JSON null, not 0, so a reader can tell unknown from zero.
QJsonValue optionalInt(const std::optional<qint64>& value) {
    return value ? QJsonValue(*value) : QJsonValue();
}

QJsonObject registrarJson(const RegistrarStatus& r, const QDateTime& now) {
    QJsonObject json{
        {QStringLiteral("num"), r.num},
        {QStringLiteral("name"), r.name},
        {QStringLiteral("make"), r.make},
        {QStringLiteral("makeName"), posMakeName(r.make)},
        {QStringLiteral("connection"), r.connection},
        {QStringLiteral("connectionName"), posConnectionName(r.connection)},
        {QStringLiteral("address"), r.address},
        {QStringLiteral("emulated"), r.emulated},
        {QStringLiteral("fnExpiry"), dateText(r.fnExpiry)},
        {QStringLiteral("fnDaysLeft"), optionalInt(r.fnDaysLeft(now.date()))},
        {QStringLiteral("checkedAt"), isoText(r.checkedAt)},
    };
    // Without a reading, reachable is null, paper is 'unknown' and the reading's other keys are
    // left out; registrarFromJson treats a reachable that is not a boolean as no reading.
    if (!r.reading) {
        json.insert(QStringLiteral("reachable"), QJsonValue());
        json.insert(QStringLiteral("paper"), paperText(Paper::Unknown));
        return json;
    }
    const RegistrarReading& d = *r.reading;
    const std::optional<qint64> age = r.shiftAgeSecs(now);
    json.insert(QStringLiteral("reachable"), d.reachable);
    json.insert(QStringLiteral("error"), d.error);
    json.insert(QStringLiteral("mode"), d.mode);
    json.insert(QStringLiteral("subMode"), d.subMode);
    json.insert(QStringLiteral("modeText"), d.modeText);
    json.insert(QStringLiteral("shiftOpen"), d.shiftOpen ? QJsonValue(*d.shiftOpen) : QJsonValue());
    json.insert(QStringLiteral("shiftNumber"), d.shiftNumber);
    json.insert(QStringLiteral("shiftOpenedAt"), isoText(d.shiftOpenedAt));
    json.insert(QStringLiteral("shiftAgeSeconds"), optionalInt(age));
    // Tenths of an hour, truncated: 5400 s / 360 = 15, and 15 / 10.0 gives 1.5.
    json.insert(QStringLiteral("shiftAgeHours"),
                age ? QJsonValue(double(*age / 360) / 10.0) : QJsonValue());
    json.insert(QStringLiteral("receiptsInShift"),
                d.receiptsInShift ? QJsonValue(*d.receiptsInShift) : QJsonValue());
    json.insert(QStringLiteral("paper"), paperText(d.paper));
    return json;
}

// collectedAt is the status's collection time, needed to turn the written shift age back into one
// as of checkedAt.
RegistrarStatus registrarFromJson(const QJsonObject& json, const QDateTime& collectedAt) {
    RegistrarStatus r;
    r.num = json.value(QStringLiteral("num")).toInt();
    r.name = json.value(QStringLiteral("name")).toString();
    r.make = json.value(QStringLiteral("make")).toInt();
    r.connection = json.value(QStringLiteral("connection")).toInt();
    r.address = json.value(QStringLiteral("address")).toString();
    r.emulated = json.value(QStringLiteral("emulated")).toBool();
    r.fnExpiry = QDate::fromString(json.value(QStringLiteral("fnExpiry")).toString(), Qt::ISODate);
    r.checkedAt = fromIso(json.value(QStringLiteral("checkedAt")));
    const QJsonValue reachable = json.value(QStringLiteral("reachable"));
    if (!reachable.isBool()) {
        return r;
    }
    RegistrarReading d;
    d.reachable = reachable.toBool();
    d.error = json.value(QStringLiteral("error")).toString();
    // Missing mode keys read as -1 rather than 0.
    d.mode = json.value(QStringLiteral("mode")).toInt(-1);
    d.subMode = json.value(QStringLiteral("subMode")).toInt(-1);
    d.modeText = json.value(QStringLiteral("modeText")).toString();
    const QJsonValue open = json.value(QStringLiteral("shiftOpen"));
    if (open.isBool()) {
        d.shiftOpen = open.toBool();
    }
    d.shiftNumber = json.value(QStringLiteral("shiftNumber")).toInt();
    d.shiftOpenedAt = fromIso(json.value(QStringLiteral("shiftOpenedAt")));
    // Example: checkedAt 10:00, collectedAt 10:05 and shiftAgeSeconds 3900 give 3900 - 300 = 3600
    // held in the reading; shiftAgeSecs adds the time since checkedAt back.
    const QJsonValue age = json.value(QStringLiteral("shiftAgeSeconds"));
    if (age.isDouble()) {
        // The age was given at collectedAt; the reading holds it as of checkedAt.
        d.shiftAgeSecs =
            qint64(age.toDouble()) - (r.checkedAt.isValid() ? r.checkedAt.secsTo(collectedAt) : 0);
    }
    const QJsonValue receipts = json.value(QStringLiteral("receiptsInShift"));
    if (receipts.isDouble()) {
        d.receiptsInShift = receipts.toInt();
    }
    d.paper = paperFromText(json.value(QStringLiteral("paper")).toString());
    r.reading = d;
    return r;
}

QJsonObject undecidedJson(const UndecidedDocument& u) {
    QJsonArray holds;
    for (int num : u.holdsBack) {
        holds.append(num);
    }
    return {{QStringLiteral("id"), u.id},
            {QStringLiteral("input"), u.input},
            {QStringLiteral("registrar"), u.registrar},
            {QStringLiteral("fiscalStorage"), u.fiscalStorage},
            {QStringLiteral("held"), u.held},
            {QStringLiteral("reason"), u.reason},
            {QStringLiteral("holdsBack"), holds}};
}

UndecidedDocument undecidedFromJson(const QJsonObject& json) {
    UndecidedDocument u;
    u.id = qint64(json.value(QStringLiteral("id")).toDouble());
    u.input = json.value(QStringLiteral("input")).toString();
    u.registrar = json.value(QStringLiteral("registrar")).toInt();
    u.fiscalStorage = json.value(QStringLiteral("fiscalStorage")).toString();
    u.held = json.value(QStringLiteral("held")).toBool();
    u.reason = json.value(QStringLiteral("reason")).toString();
    for (const QJsonValue& num : json.value(QStringLiteral("holdsBack")).toArray()) {
        u.holdsBack.push_back(num.toInt());
    }
    return u;
}

// Counts the rows of HeadCheckOtloj; a failed query reads as 0, the same as an empty queue.
int queueDepth(const QSqlDatabase& db) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral(R"(SELECT COUNT(*) FROM "HeadCheckOtloj")")) || !query.next()) {
        return 0;
    }
    return query.value(0).toInt();
}

} // namespace

// Lists the open live journal entries. Each gets a reason: the stored one, or else one that tells
// whether the entry has a last document number to check. holdsBack is filled only for an entry
// that has a last document number or is held. It takes every record with a nonzero FN equal to the
// entry's fiscal storage, plus the entry's own registrar when that record has no FN. Example: an
// entry on registrar 2 with storage '123', and records 2 (FN 123), 5 (FN 123) and 7 (FN 0), holds
// back 2 and 5.
std::vector<UndecidedDocument> undecidedDocuments(const QSqlDatabase& db,
                                                  const std::vector<PosRecord>& records) {
    std::vector<UndecidedDocument> list;
    for (const journal::Entry& e : journal::liveEntries(db)) {
        if (!e.isOpen()) {
            continue;
        }
        UndecidedDocument u;
        u.id = e.id;
        u.input = journal::inputName(e);
        u.registrar = e.registrar;
        u.fiscalStorage = e.fiscalStorage;
        u.held = e.isHeld();
        u.reason = !e.reason.isEmpty() ? e.reason
                   : e.lastDocument    ? QStringLiteral("ещё не проверен в ФН")
                                    : QStringLiteral("нет номера последнего документа ФН");
        if (e.lastDocument || e.isHeld()) {
            for (const PosRecord& pos : records) {
                const bool sameStorage = pos.FN != 0 && QString::number(pos.FN) == e.fiscalStorage;
                if (sameStorage || (pos.FN == 0 && pos.num == e.registrar)) {
                    u.holdsBack.push_back(pos.num);
                }
            }
        }
        list.push_back(u);
    }
    return list;
}

// Null unless the reading has an age and the shift is known to be open. The age is taken at
// checkedAt and grows by the seconds since then, never by less than 0, so a clock behind checkedAt
// cannot shrink it; an invalid checkedAt adds nothing.
std::optional<qint64> RegistrarStatus::shiftAgeSecs(const QDateTime& now) const {
    if (!reading || !reading->shiftAgeSecs || !reading->shiftOpen.value_or(false)) {
        return std::nullopt;
    }
    const qint64 since = checkedAt.isValid() ? std::max<qint64>(0, checkedAt.secsTo(now)) : 0;
    return *reading->shiftAgeSecs + since;
}

// Negative once the expiry date has passed and 0 on the day itself; null when there is no valid
// expiry date.
std::optional<qint64> RegistrarStatus::fnDaysLeft(const QDate& today) const {
    if (!fnExpiry.isValid()) {
        return std::nullopt;
    }
    return today.daysTo(fnExpiry);
}

// Measured to collectedAt, not to the current time, so it describes the moment of collection.
std::optional<qint64> ServerStatus::uptimeSecs() const {
    if (!running || !startedAt.isValid()) {
        return std::nullopt;
    }
    return startedAt.secsTo(collectedAt);
}

// Registrar warnings come first, in registrar order, then one for each undecided document.
QStringList ServerStatus::warnings() const {
    QStringList lines;
    for (const RegistrarStatus& r : registrars) {
        for (const HealthWarning& w : healthWarnings(r, collectedAt)) {
            lines << w.text;
        }
    }
    for (const HealthWarning& w : journalWarnings(*this)) {
        lines << w.text;
    }
    return lines;
}

// Returns pointers into undecided, which stay valid only while that vector is left unchanged.
std::vector<const UndecidedDocument*> ServerStatus::heldBack(int num) const {
    std::vector<const UndecidedDocument*> list;
    for (const UndecidedDocument& u : undecided) {
        if (std::find(u.holdsBack.begin(), u.holdsBack.end(), num) != u.holdsBack.end()) {
            list.push_back(&u);
        }
    }
    return list;
}

// Each registrar object also gets heldBack, the undecided documents that list it, with only their
// id, input and reason. Warnings are written as computed. fromJson reads neither heldBack nor
// warnings, since both follow from the other fields.
QJsonObject ServerStatus::toJson() const {
    QJsonArray list;
    for (const RegistrarStatus& r : registrars) {
        QJsonObject json = registrarJson(r, collectedAt);
        QJsonArray held;
        for (const UndecidedDocument* u : heldBack(r.num)) {
            held.append(QJsonObject{{QStringLiteral("id"), u->id},
                                    {QStringLiteral("input"), u->input},
                                    {QStringLiteral("reason"), u->reason}});
        }
        json.insert(QStringLiteral("heldBack"), held);
        list.append(json);
    }
    QJsonArray undecidedList;
    for (const UndecidedDocument& u : undecided) {
        undecidedList.append(undecidedJson(u));
    }
    // lastError is null when there is no error text, and otherwise an object holding the text and
    // its time.
    QJsonObject json{
        {QStringLiteral("running"), running},
        {QStringLiteral("version"), version},
        {QStringLiteral("dataDir"), dataDir},
        {QStringLiteral("startedAt"), isoText(startedAt)},
        {QStringLiteral("uptimeSeconds"), optionalInt(uptimeSecs())},
        {QStringLiteral("collectedAt"), isoText(collectedAt)},
        {QStringLiteral("polling"), polling},
        {QStringLiteral("interval"), interval},
        {QStringLiteral("filesWaiting"),
         QJsonObject{{QStringLiteral("receipts"), filesWaiting.receipts},
                     {QStringLiteral("reports"), filesWaiting.reports},
                     {QStringLiteral("corrections"), filesWaiting.corrections},
                     {QStringLiteral("orders"), filesWaiting.orders}}},
        {QStringLiteral("queueDepth"), queueDepth},
        {QStringLiteral("lastError"),
         lastError.isEmpty()
             ? QJsonValue()
             : QJsonValue(QJsonObject{{QStringLiteral("text"), lastError},
                                      {QStringLiteral("at"), isoText(lastErrorAt)}})},
        {QStringLiteral("registrars"), list},
        {QStringLiteral("undecided"), undecidedList},
        {QStringLiteral("warnings"), QJsonArray::fromStringList(warnings())},
    };
    // snapshotAt is written only when it is valid.
    if (snapshotAt.isValid()) {
        json.insert(QStringLiteral("snapshotAt"), isoText(snapshotAt));
    }
    return json;
}

// Keys that are missing read as 0, false, empty or invalid. Uptime and warnings are not read from
// the JSON; they are derived again from the fields that are read.
ServerStatus ServerStatus::fromJson(const QJsonObject& json) {
    ServerStatus s;
    s.running = json.value(QStringLiteral("running")).toBool();
    s.version = json.value(QStringLiteral("version")).toString();
    s.dataDir = json.value(QStringLiteral("dataDir")).toString();
    s.startedAt = fromIso(json.value(QStringLiteral("startedAt")));
    s.collectedAt = fromIso(json.value(QStringLiteral("collectedAt")));
    s.snapshotAt = fromIso(json.value(QStringLiteral("snapshotAt")));
    s.polling = json.value(QStringLiteral("polling")).toBool();
    s.interval = json.value(QStringLiteral("interval")).toInt();
    const QJsonObject files = json.value(QStringLiteral("filesWaiting")).toObject();
    s.filesWaiting.receipts = files.value(QStringLiteral("receipts")).toInt();
    s.filesWaiting.reports = files.value(QStringLiteral("reports")).toInt();
    s.filesWaiting.corrections = files.value(QStringLiteral("corrections")).toInt();
    s.filesWaiting.orders = files.value(QStringLiteral("orders")).toInt();
    s.queueDepth = json.value(QStringLiteral("queueDepth")).toInt();
    const QJsonObject error = json.value(QStringLiteral("lastError")).toObject();
    s.lastError = error.value(QStringLiteral("text")).toString();
    s.lastErrorAt = fromIso(error.value(QStringLiteral("at")));
    for (const QJsonValue& value : json.value(QStringLiteral("registrars")).toArray()) {
        // Registrars are read after collectedAt is set, because registrarFromJson needs it to
        // rebase the shift age.
        s.registrars.push_back(registrarFromJson(value.toObject(), s.collectedAt));
    }
    for (const QJsonValue& value : json.value(QStringLiteral("undecided")).toArray()) {
        s.undecided.push_back(undecidedFromJson(value.toObject()));
    }
    return s;
}

// Fills in what the data folder and database can tell without asking any registrar. The registrar
// list is rebuilt with no readings and no checkedAt, so the paper, reachability and shift fields
// stay unknown. Input files are counted in CatIN by their name patterns.
void fillFromDataFolder(ServerStatus& status, const QSqlDatabase& db) {
    const SettingsRecord settings = loadSettings(db);
    status.interval = settings.Interval;
    status.filesWaiting.receipts =
        int(listInputFiles(settings.CatIN, QStringLiteral("ch_*.txt")).size());
    status.filesWaiting.reports =
        int(listInputFiles(settings.CatIN, QStringLiteral("rep_*.txt")).size());
    status.filesWaiting.corrections =
        int(listInputFiles(settings.CatIN, QStringLiteral("crr_*.txt")).size());
    status.filesWaiting.orders =
        int(listInputFiles(settings.CatIN, QStringLiteral("order_*.txt")).size());
    status.queueDepth = queueDepth(db);
    status.registrars.clear();
    const std::vector<PosRecord> records = loadAllPos(db);
    for (const PosRecord& pos : records) {
        RegistrarStatus r;
        r.num = pos.num;
        r.name = pos.NaimLogical;
        r.make = pos.type_pos;
        r.connection = pos.type_connect;
        r.address = registrarAddress(pos);
        r.emulated = pos.emulated;
        r.fnExpiry = pos.FNDATE;
        r.fiscalStorage = pos.FN;
        status.registrars.push_back(r);
    }
    status.undecided = undecidedDocuments(db, records);
}

// One warning for each undecided document. It names the registrar, the input, the fiscal storage
// and the reason, lists the registrars held back when there are any, and ends with the journal
// settle command for the entry's id.
std::vector<HealthWarning> journalWarnings(const ServerStatus& status) {
    std::vector<HealthWarning> warnings;
    for (const UndecidedDocument& u : status.undecided) {
        QString text = QStringLiteral("Внимание! Касса № %1. %2 не проверен в ФН № %3: %4. ")
                           .arg(u.registrar)
                           .arg(u.input, u.fiscalStorage, u.reason);
        if (!u.holdsBack.empty()) {
            QStringList nums;
            for (int num : u.holdsBack) {
                nums << QString::number(num);
            }
            text += QStringLiteral("Новые документы не печатаются на кассах № %1. ")
                        .arg(nums.join(QStringLiteral(", ")));
        }
        text += QStringLiteral("Сверьте с отчётом кассы и решите: tamblo-checkd journal settle "
                               "%1 printed|not-printed.")
                    .arg(u.id);
        warnings.push_back({u.registrar, HealthIssue::Journal, text, u.id});
    }
    return warnings;
}

// Up to three warnings. The first is for a shift age above kShiftWarningSecs, using the 24-hour
// text once the age reaches 24 * 3600 = 86400 s. The second is for fiscal storage days below
// kFnWarningDays, using the expired text when the count is negative. The third is for paper out,
// and only from a reading that reached the registrar. Unknown ages and dates raise no warning.
std::vector<HealthWarning> healthWarnings(const RegistrarStatus& r, const QDateTime& now) {
    std::vector<HealthWarning> warnings;
    const QString prefix = QStringLiteral("Внимание! Касса № %1. ").arg(r.num);
    if (const std::optional<qint64> age = r.shiftAgeSecs(now); age && *age > kShiftWarningSecs) {
        const QString hours = hoursText(*age);
        const QString text =
            *age >= 24 * 3600
                ? QStringLiteral("Смена открыта более 24 часов (%1 ч): чеки не пробиваются, "
                                 "закройте смену (Z-отчёт).")
                      .arg(hours)
                : QStringLiteral("Смена открыта более 23 часов (%1 ч): закройте смену (Z-отчёт), "
                                 "через 24 часа после открытия чеки не пробиваются.")
                      .arg(hours);
        warnings.push_back({r.num, HealthIssue::ShiftAge, prefix + text});
    }
    if (const std::optional<qint64> days = r.fnDaysLeft(now.date());
        days && *days < kFnWarningDays) {
        const QString date = fmt::formatDate(r.fnExpiry);
        const QString text =
            *days < 0 ? QStringLiteral("Срок действия ФН истёк %1: замените ФН.").arg(date)
                      : QStringLiteral("Срок действия ФН истекает через %1 дн. (%2): замените ФН.")
                            .arg(*days)
                            .arg(date);
        warnings.push_back({r.num, HealthIssue::FnExpiry, prefix + text});
    }
    if (r.reading && r.reading->reachable && r.reading->paper == Paper::Out) {
        warnings.push_back({r.num, HealthIssue::PaperOut,
                            prefix + QStringLiteral("Нет бумаги: заправьте чековую ленту.")});
    }
    return warnings;
}

// secs / 360 truncates to tenths of an hour before scaling, as shiftAgeHours does in the JSON:
// 5400 s gives 15, and 15 * 1000 is passed to Money::fromUnits for formatting.
QString hoursText(qint64 secs) {
    return fmt::formatMoney(Money::fromUnits(secs / 360 * 1000));
}

// Only builds the path; nothing is created or checked.
QString statusFilePath(const QString& dataDir) {
    return QDir(dataDir).filePath(QStringLiteral("status.json"));
}
