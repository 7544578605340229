// tamblo-checkd journal list; journal settle ID printed|not-printed [--document N];
// polling start|stop

#include "app/admin_internal.h"
#include "app/control_channel.h"
#include "common/clock.h"
#include "common/number_format.h"
#include "db/print_journal.h"
#include "db/transaction.h"

#include <QJsonArray>
#include <QJsonObject>

namespace admin {

namespace {

// Both the settle request and the polling request wait up to 60 s for the running server's answer
// before giving up.
constexpr int kSettleTimeoutMs = 60000;

// Held is checked before open, so an entry that is both held and open is shown as waiting for the
// operator's decision.
QString stateText(const journal::Entry& e) {
    if (e.isHeld()) {
        return QStringLiteral("ждёт решения оператора");
    }
    if (e.isOpen()) {
        return QStringLiteral("не проверен в ФН");
    }
    return QStringLiteral("пробит, не завершён");
}

// An entry that is no longer open is already in the fiscal storage and only waits for the server's
// next poll. For an open entry, a recorded reason takes priority; without one, the text depends on
// whether the last fiscal document number before closing is known.
QString why(const journal::Entry& e) {
    if (!e.isOpen()) {
        return QStringLiteral("документ в ФН; чек будет записан и отвечен при следующем опросе");
    }
    if (!e.reason.isEmpty()) {
        return e.reason;
    }
    return e.lastDocument ? QStringLiteral("ещё не проверен")
                          : QStringLiteral("нет номера последнего документа ФН до закрытия");
}

// Whole units only, truncated. For example, 4000 s gives "1 ч 6 мин" (4000/3600 = 1, 400/60 = 6),
// and 90000 s gives "1 дн 1 ч". An invalid creation time counts as 0 and shows "0 мин".
QString age(const journal::Entry& e, const QDateTime& now) {
    const qint64 secs = e.created.isValid() ? e.created.secsTo(now) : 0;
    if (secs < 3600) {
        return QString::number(secs / 60) + " мин";
    }
    if (secs < 86400) {
        return QString::number(secs / 3600) + " ч " + QString::number(secs % 3600 / 60) + " мин";
    }
    return QString::number(secs / 86400) + " дн " + QString::number(secs % 86400 / 3600) + " ч";
}

// Absent lastDocument or total become JSON null rather than 0. The total is sent as formatted
// money text, not as a number. ageSecs is 0 when the creation time is invalid, and "reason"
// carries the same text as the "Почему" column.
QJsonObject entryJson(const journal::Entry& e, const QDateTime& now) {
    return {
        {QStringLiteral("id"), e.id},
        {QStringLiteral("kind"), e.kind},
        {QStringLiteral("input"), journal::inputName(e)},
        {QStringLiteral("key"), e.key},
        {QStringLiteral("state"), journal::stateName(e.state)},
        {QStringLiteral("held"), e.isHeld()},
        {QStringLiteral("registrar"), e.registrar},
        {QStringLiteral("fiscalStorage"), e.fiscalStorage},
        {QStringLiteral("lastDocument"),
         e.lastDocument ? QJsonValue(*e.lastDocument) : QJsonValue()},
        {QStringLiteral("documentKind"), e.documentKind},
        {QStringLiteral("operationType"), e.operationType},
        {QStringLiteral("total"), e.total ? QJsonValue(fmt::formatMoney(*e.total)) : QJsonValue()},
        {QStringLiteral("documentNumber"), e.documentNumber},
        {QStringLiteral("created"), e.created.toString(Qt::ISODate)},
        {QStringLiteral("ageSecs"), e.created.isValid() ? e.created.secsTo(now) : 0},
        {QStringLiteral("reason"), why(e)}};
}

// The decision recorded without a server: printed entries are finished (stored, answered) by
// the server when it starts, removed ones print afresh.
AdminResult settleOffline(const QSqlDatabase& db, qint64 id, bool printed,
                          std::optional<qint64> document) {
    // Both checks run before the transaction opens. An unknown id, or an entry already past the
    // open state, is refused without writing anything.
    const std::optional<journal::Entry> entry = journal::find(db, id);
    if (!entry) {
        return refused("нет записи журнала № " + QString::number(id));
    }
    if (!entry->isOpen()) {
        return refused("запись № " + QString::number(id) + " уже решена (" +
                       journal::stateName(entry->state) + ")");
    }
    // The removal or the printed mark goes into the same transaction as its commit; if either step
    // fails, the command returns a refusal without reaching the commit.
    Transaction transaction(db);
    if (!printed) {
        if (!journal::remove(db, id) || !transaction.commit()) {
            return refused(QStringLiteral("не удалось записать журнал печати"));
        }
        return done("Запись № " + QString::number(id) + " удалена: " + journal::inputName(*entry) +
                    " будет напечатан заново при запуске сервера.\n");
    }
    journal::SignedDocument signedDocument;
    // A fiscal document number may belong to only one entry per fiscal storage. The same entry
    // already carrying that number is allowed, so repeating a settle does not refuse itself.
    if (document) {
        if (const auto other = journal::findByDocument(db, entry->fiscalStorage, *document);
            other && other->id != id) {
            return refused("ФД № " + QString::number(*document) + " уже записан за записью № " +
                           QString::number(other->id) + " (" + journal::inputName(*other) + ")");
        }
        signedDocument.documentNumber = *document;
    }
    // Without --document, the mark is written with a default SignedDocument, which carries no
    // document number.
    if (!journal::markPrinted(db, id, signedDocument) || !transaction.commit()) {
        return refused(QStringLiteral("не удалось записать журнал печати"));
    }
    return done("Запись № " + QString::number(id) + " отмечена пробитой: " +
                journal::inputName(*entry) + " будет записан и отвечен при запуске сервера.\n");
}

} // namespace

// In JSON mode an empty journal gives an empty array rather than the text message, so a script
// always receives an array.
AdminResult journalList(const Args& args, const QSqlDatabase& db) {
    const std::vector<journal::Entry> entries = journal::liveEntries(db);
    const QDateTime now = nowLocal();
    if (args.json) {
        QJsonArray array;
        for (const journal::Entry& e : entries) {
            array.append(entryJson(e, now));
        }
        return done(jsonText(array));
    }
    if (entries.empty()) {
        return done(QStringLiteral("Незавершённых документов нет.\n"));
    }
    // Header row for table(); each entry adds one row in the same column order.
    QList<QStringList> rows{
        {"№", "Вход", "Касса", "ФН", "Посл. ФД", "Сумма", "Возраст", "Состояние", "Почему"}};
    for (const journal::Entry& e : entries) {
        rows << QStringList{QString::number(e.id),
                            journal::inputName(e),
                            QString::number(e.registrar),
                            e.fiscalStorage,
                            e.lastDocument ? QString::number(*e.lastDocument) : QString(),
                            e.total ? fmt::formatMoney(*e.total) : QString(),
                            age(e, now),
                            stateText(e),
                            why(e)};
    }
    // After the table, the two settle command lines the operator needs next are printed.
    return done(table(rows) +
                QStringLiteral("\nПроверьте по отчёту кассы (ФН), пробит ли документ, и решите:\n"
                               "  tamblo-checkd journal settle № printed --document НОМЕР_ФД\n"
                               "  tamblo-checkd journal settle № not-printed\n"));
}

// The words run journal, settle, id, decision. QStringList::value returns an empty string when a
// word is missing, so a missing id or decision fails the check and ends in usage.
AdminResult journalSettle(const Args& args, const QSqlDatabase& db) {
    const std::optional<int> id = number(args.words.value(2));
    const QString decision = args.words.value(3);
    if (!id || *id <= 0 || (decision != u"printed" && decision != u"not-printed")) {
        return usage(QStringLiteral("использование: tamblo-checkd journal settle № "
                                    "printed|not-printed [--document НОМЕР_ФД]"),
                     QStringLiteral("journal"));
    }
    const bool printed = decision == u"printed";
    std::optional<qint64> document;
    // The document number is parsed as 64-bit and must be 1 or more. It is accepted only with
    // "printed"; given with "not-printed" it is a usage error, not silently ignored.
    if (args.values.contains(QStringLiteral("document"))) {
        const std::optional<qint64> n = fmt::parseInt64(args.values[QStringLiteral("document")]);
        if (!n || *n <= 0 || !printed) {
            return usage(QStringLiteral("--document: номер фискального документа (целое число "
                                        "от 1), только вместе с printed"),
                         QStringLiteral("journal"));
        }
        document = n;
    }
    QJsonObject request{{QStringLiteral("command"), QStringLiteral("journal-settle")},
                        {QStringLiteral("id"), *id},
                        {QStringLiteral("printed"), printed}};
    if (document) {
        request.insert(QStringLiteral("document"), *document);
    }
    QJsonObject answer;
    QString error;
    // With a running server the decision is sent to it and its "done" text is printed. With no
    // server the decision is written to the database directly. If the request failed, askServer's
    // error text becomes the refusal.
    switch (askServer(args.dataDir, request, kSettleTimeoutMs, &answer, &error)) {
    case AskOutcome::Answered:
        return done(answer.value(QStringLiteral("done")).toString() + u'\n');
    case AskOutcome::NoServer:
        return settleOffline(db, *id, printed, document);
    case AskOutcome::Failed:
        break;
    }
    return refused(error);
}

// Only the word "start" sends on=true; every other word sends false. The printed result follows
// the "polling" value in the server's answer, not the word that was asked for.
AdminResult polling(const Args& args, const QSqlDatabase&) {
    const QString word = args.words.value(1);
    QJsonObject answer;
    QString error;
    switch (askServer(args.dataDir,
                      {{QStringLiteral("command"), QStringLiteral("polling")},
                       {QStringLiteral("on"), word == u"start"}},
                      kSettleTimeoutMs, &answer, &error)) {
    case AskOutcome::Answered:
        return done(answer.value(QStringLiteral("polling")).toBool()
                        ? QStringLiteral("Опрос запущен.\n")
                        : QStringLiteral("Опрос остановлен.\n"));
    // Polling belongs only to a running server, so unlike settle nothing is recorded offline.
    case AskOutcome::NoServer:
        return refused(QStringLiteral("сервер не запущен: опрос начнётся при его запуске"));
    case AskOutcome::Failed:
        break;
    }
    return refused(error);
}

} // namespace admin
