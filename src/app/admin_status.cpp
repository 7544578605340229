// tamblo-checkd status

#include "app/admin_internal.h"
#include "app/control_channel.h"
#include "app/server_status.h"
#include "common/clock.h"
#include "common/number_format.h"
#include "db/pos_rules.h"
#include "fiscal/registrar_connection.h"

#include <QFile>
#include <QJsonDocument>

namespace admin {

namespace {

// A running server asks every registrar; a print under way finishes first.
constexpr int kStatusTimeoutMs = 60000;

// An invalid time prints as an empty string, so missing stamps leave blanks instead of failing.
QString stamp(const QDateTime& dt) {
    return dt.isValid() ? fmt::formatDateTime(dt) : QString();
}

// 93784 seconds gives 1 day, 7384 seconds left, 2 hours and 3 minutes: "1 дн. 2 ч 3 мин". Hours
// appear whenever days do, even at zero; minutes always appear, so 59 seconds gives "0 мин".
QString duration(qint64 secs) {
    const qint64 days = secs / 86400;
    const qint64 hours = secs % 86400 / 3600;
    const qint64 minutes = secs % 3600 / 60;
    QString text;
    if (days > 0) {
        text += QStringLiteral("%1 дн. ").arg(days);
    }
    if (days > 0 || hours > 0) {
        text += QStringLiteral("%1 ч ").arg(hours);
    }
    return text + QStringLiteral("%1 мин").arg(minutes);
}

// Unknown and any value not listed fall through to the same "unknown" text.
QString paperText(RegistrarReading::Paper paper) {
    switch (paper) {
    case RegistrarReading::Paper::Present:
        return QStringLiteral("есть");
    case RegistrarReading::Paper::Out:
        return QStringLiteral("нет");
    case RegistrarReading::Paper::WaitingContinue:
        return QStringLiteral("заправлена, касса ждёт команды продолжения печати");
    case RegistrarReading::Paper::Unknown:
        break;
    }
    return QStringLiteral("неизвестно");
}

// The fiscal storage line appears in every outcome: alone after "not checked", after the
// connection error, or just before the paper line.
QString registrarText(const RegistrarStatus& r, const QDateTime& now) {
    QString text =
        QStringLiteral("Касса № %1 \"%2\" (%3, %4 %5)\n")
            .arg(r.num)
            .arg(r.name, posMakeName(r.make), posConnectionName(r.connection), r.address);
    if (r.emulated) {
        text += QStringLiteral("  ") + kEmulatedRegistrar + u'\n';
    }
    // Days left are counted against the date the status was collected, not the current moment.
    const std::optional<qint64> days = r.fnDaysLeft(now.date());
    const QString fn = days ? QStringLiteral("  ФН: действует до %1, осталось %2 дн.\n")
                                  .arg(fmt::formatDate(r.fnExpiry))
                                  .arg(*days)
                            : QStringLiteral("  ФН: срок действия неизвестен\n");
    if (!r.reading) {
        return text + QStringLiteral("  связь: не проверялась\n") + fn;
    }
    const RegistrarReading& d = *r.reading;
    text += QStringLiteral("  проверена: %1\n").arg(stamp(r.checkedAt));
    if (!d.reachable) {
        return text + QStringLiteral("  связь: нет (%1)\n").arg(d.error) + fn;
    }
    text += QStringLiteral("  связь: есть\n");
    // A negative mode means no numeric mode; its text is still shown when there is one.
    if (d.mode >= 0) {
        text += QStringLiteral("  режим: %1 %2\n").arg(d.mode).arg(d.modeText);
    } else if (!d.modeText.isEmpty()) {
        text += QStringLiteral("  режим: %1\n").arg(d.modeText);
    }
    // shiftOpen has three states: absent means unknown, false shows the last shift's number, and
    // true adds the shift's age when shiftAgeSecs can compute it.
    if (!d.shiftOpen) {
        text += QStringLiteral("  смена: неизвестно\n");
    } else if (!*d.shiftOpen) {
        text += QStringLiteral("  смена: закрыта (последняя № %1)\n").arg(d.shiftNumber);
    } else if (const std::optional<qint64> age = r.shiftAgeSecs(now)) {
        text += QStringLiteral("  смена: № %1 открыта %2 ч назад (с %3 по часам кассы)\n")
                    .arg(d.shiftNumber)
                    .arg(hoursText(*age), stamp(d.shiftOpenedAt));
    } else {
        text += QStringLiteral("  смена: № %1 открыта\n").arg(d.shiftNumber);
    }
    if (d.receiptsInShift) {
        text += QStringLiteral("  чеков в смене: %1\n").arg(*d.receiptsInShift);
    }
    return text + fn + QStringLiteral("  бумага: %1\n").arg(paperText(d.paper));
}

// note is appended to the "not running" line; it is empty when no server exists and carries the
// error when one failed to answer.
QString render(const ServerStatus& s, const QString& note) {
    QString out;
    if (s.running) {
        // A missing uptime shows as 0 minutes rather than leaving the line out.
        out += QStringLiteral("Сервер: работает с %1 (%2), версия %3\n")
                   .arg(stamp(s.startedAt), duration(s.uptimeSecs().value_or(0)), s.version);
    } else {
        out += QStringLiteral("Сервер: не запущен%1\n").arg(note);
        if (s.snapshotAt.isValid()) {
            out += QStringLiteral("Сведения о кассах - последние, записанные сервером %1\n")
                       .arg(stamp(s.snapshotAt));
        }
    }
    out += QStringLiteral("Папка данных: %1\n").arg(s.dataDir);
    // Only a running server reports whether file polling is on; otherwise just the configured
    // interval is shown.
    out += s.running ? QStringLiteral("Опрос файлов: %1, интервал %2 с\n")
                           .arg(s.polling ? QStringLiteral("включён") : QStringLiteral("выключен"))
                           .arg(s.interval)
                     : QStringLiteral("Интервал опроса файлов: %1 с\n").arg(s.interval);
    out += QStringLiteral("Файлы во входящей папке: чеки %1, отчёты %2, коррекции %3, заказы %4\n")
               .arg(s.filesWaiting.receipts)
               .arg(s.filesWaiting.reports)
               .arg(s.filesWaiting.corrections)
               .arg(s.filesWaiting.orders);
    out += QStringLiteral("Очередь чеков: %1\n").arg(s.queueDepth);
    out +=
        s.lastError.isEmpty()
            ? QStringLiteral("Последняя ошибка: нет\n")
            : QStringLiteral("Последняя ошибка (%1): %2\n").arg(stamp(s.lastErrorAt), s.lastError);
    for (const RegistrarStatus& r : s.registrars) {
        out += registrarText(r, s.collectedAt);
        // Documents held back are listed under the registrar whose number they belong to.
        for (const UndecidedDocument* u : s.heldBack(r.num)) {
            out += QStringLiteral("  печать остановлена: %1 (запись журнала № %2) не проверен в "
                                  "ФН - %3\n")
                       .arg(u->input)
                       .arg(u->id)
                       .arg(u->reason);
        }
    }
    if (s.registrars.empty()) {
        out += QStringLiteral("Касс в списке нет\n");
    }
    const QStringList warnings = s.warnings();
    if (!warnings.isEmpty()) {
        out += QStringLiteral("Предупреждения:\n");
        for (const QString& warning : warnings) {
            out += QStringLiteral("  ") + warning + u'\n';
        }
    }
    return out;
}

// The status from the data folder when no server answers: the database, and what the last
// server wrote of its registrars.
ServerStatus fromDataFolder(const QSqlDatabase& db, const QString& dataDir) {
    ServerStatus status;
    status.version = QStringLiteral(TAMBLO_VERSION);
    status.dataDir = dataDir;
    status.collectedAt = nowLocal();
    // The registrar list comes from the database, so a registrar present only in the saved file is
    // not shown.
    fillFromDataFolder(status, db);
    QFile file(statusFilePath(dataDir));
    // With no readable status file the result holds only what the database gives.
    if (!file.open(QIODevice::ReadOnly)) {
        return status;
    }
    const ServerStatus last =
        ServerStatus::fromJson(QJsonDocument::fromJson(file.readAll()).object());
    status.snapshotAt = last.collectedAt;
    status.lastError = last.lastError;
    status.lastErrorAt = last.lastErrorAt;
    for (RegistrarStatus& r : status.registrars) {
        for (const RegistrarStatus& known : last.registrars) {
            // Matching is by registrar number, and only entries that hold a reading are copied; a
            // saved expiry date replaces the database's only when it is valid.
            if (known.num == r.num && known.reading) {
                r.reading = known.reading;
                r.checkedAt = known.checkedAt;
                if (known.fnExpiry.isValid()) {
                    r.fnExpiry = known.fnExpiry;
                }
            }
        }
    }
    return status;
}

} // namespace

AdminResult status(const Args& args, const QSqlDatabase& db) {
    QJsonObject answer;
    QString error;
    ServerStatus status;
    QString note;
    // The request asks for registrar readings too, which is why the wait can be as long as
    // kStatusTimeoutMs.
    switch (askServer(args.dataDir,
                      {{QStringLiteral("command"), QStringLiteral("status")},
                       {QStringLiteral("registrars"), true}},
                      kStatusTimeoutMs, &answer, &error)) {
    case AskOutcome::Answered:
        status = ServerStatus::fromJson(answer.value(QStringLiteral("status")).toObject());
        break;
    // A server that exists but did not answer still yields a status from the data folder, with the
    // reason added to the output.
    case AskOutcome::Failed:
        note = QStringLiteral(" или не отвечает (%1)").arg(error);
        status = fromDataFolder(db, args.dataDir);
        break;
    case AskOutcome::NoServer:
        status = fromDataFolder(db, args.dataDir);
        break;
    }
    // Whichever source filled the status, the JSON form has the same shape.
    if (args.json) {
        return done(
            QString::fromUtf8(QJsonDocument(status.toJson()).toJson(QJsonDocument::Indented)));
    }
    return done(render(status, note));
}

} // namespace admin
