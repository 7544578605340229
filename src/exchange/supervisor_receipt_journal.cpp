/*
 * Serialises a manual receipt to compact JSON for its print-journal entry and reads it back,
 * stores a signed receipt's head, goods and end rows, and finishes entries the print journal finds
 * printed. The keys written by manualReceiptPayload are the ones readManualReceiptPayload reads,
 * so both must change together. Only code, name, quantity, price and amount travel per line.
 * storeManualReceipt links the head row to the entry inside the same transaction.
 * finishManualReceipt, registered for the manual-receipt kind, archives an entry once its rows are
 * stored or cannot be.
 */
#include "exchange/supervisor_receipt_journal.h"

#include "common/number_format.h"
#include "db/receipt_tables.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QString money(Money m) {
    return fmt::sqlDecimal(m);
}

Money moneyOf(const QJsonValue& value) {
    return fmt::parseSqlDecimal(value.toString()).value_or(Money());
}

constexpr int kSumCash = 0;    // Sum1
constexpr int kSumNonCash = 3; // Sum4

} // namespace

QString manualReceiptPayload(const ManualReceipt& r) {
    QJsonArray lines;
    for (const ManualReceiptLine& line : r.lines) {
        // The code goes as decimal text and the amounts as SQL decimals, read back below by
        // toLongLong and parseSqlDecimal.
        lines.append(QJsonObject{{"code", QString::number(line.code)},
                                 {"Naim", line.Naim},
                                 {"KolVo", money(line.KolVo)},
                                 {"Price", money(line.Price)},
                                 {"Summa", money(line.Summa)}});
    }
    const QJsonObject json{
        {"num", r.num},         {"checkType", r.checkType},
        {"section", r.section}, {"payment", r.payment == ManualPayment::Cash ? "cash" : "noncash"},
        {"contact", r.contact}, {"lines", lines},
    };
    return QString::fromUtf8(QJsonDocument(json).toJson(QJsonDocument::Compact));
}

std::optional<ManualReceipt> readManualReceiptPayload(const QString& payload) {
    // Text that is not a JSON object parses to an empty object, which gives nullopt. Missing keys
    // read as 0 or empty, and a missing "lines" array gives a receipt with no lines.
    const QJsonObject json = QJsonDocument::fromJson(payload.toUtf8()).object();
    if (json.isEmpty()) {
        return std::nullopt;
    }
    ManualReceipt r;
    r.num = json.value("num").toInt();
    r.checkType = json.value("checkType").toInt();
    r.section = json.value("section").toInt();
    // Any payment text other than "cash" reads as non-cash.
    r.payment =
        json.value("payment").toString() == "cash" ? ManualPayment::Cash : ManualPayment::NonCash;
    r.contact = json.value("contact").toString();
    for (const QJsonValue& value : json.value("lines").toArray()) {
        const QJsonObject l = value.toObject();
        ManualReceiptLine line;
        // A code that is not digits reads as 0, the same as a line without a code.
        line.code = l.value("code").toString().toLongLong();
        line.Naim = l.value("Naim").toString();
        // An amount that does not parse reads as zero (see moneyOf).
        line.KolVo = moneyOf(l.value("KolVo"));
        line.Price = moneyOf(l.value("Price"));
        line.Summa = moneyOf(l.value("Summa"));
        r.lines.append(line);
    }
    return r;
}

bool storeManualReceipt(const QSqlDatabase& db, const ManualReceipt& r,
                        const ManualReceiptNumbers& numbers, qint64 entryId) {
    // The total is the sum of the stored Summa amounts, not quantity × price. For example, amounts
    // 10.00 and 5.50 give SummCheck 15.50 and, for cash, Sum1 15.50.
    const Money total = manualReceiptTotal(r.lines);
    HeadCheckRow head;
    head.NumPos = r.num;
    head.TypeCheck = r.checkType;
    head.EmailTelephone = r.contact;
    head.NumCheck = numbers.receiptNumber;
    head.NumSession = numbers.shiftNumber;
    head.DateCheck = numbers.signedAt.date();
    head.TimeCheck = numbers.signedAt.time();
    head.SummCheck = total;
    std::vector<GoodsCheckRow> goods;
    goods.reserve(static_cast<size_t>(r.lines.size()));
    for (const ManualReceiptLine& line : r.lines) {
        GoodsCheckRow row;
        row.code = QString::number(line.code);
        row.Naim = line.Naim;
        row.KolVo = line.KolVo;
        row.Price = line.Price;
        row.Otdel = r.section;
        row.Summa = line.Summa;
        goods.push_back(row);
    }
    EndCheckRow end;
    end.Sum[r.payment == ManualPayment::Cash ? kSumCash : kSumNonCash] = total;
    end.Summ_check = total;
    // The callback records nnHead in the entry inside storeReceipt, so the rows and the link
    // commit or roll back together.
    return storeReceipt(db, head, goods, end,
                        [&](qint64 nnHead) { return journal::setStored(db, entryId, nnHead); })
        .has_value();
}

void finishManualReceipt(ServerContext& ctx, const journal::Entry& entry) {
    // A nonzero nnHead means the rows were already stored, so only archiving is left and they are
    // never stored twice.
    if (entry.nnHead == 0) {
        const std::optional<ManualReceipt> receipt = readManualReceiptPayload(entry.payload);
        if (!receipt) {
            ctx.logLine("Чек № " + QString::number(entry.receiptNumber) +
                        " из окна Супервизор пробит, но его строк нет в журнале печати: в базу "
                        "данных не записан");
            // With no payload there is nothing to store, and archiving stops the entry from being
            // retried at every start.
            journal::markArchived(ctx.sql(), entry.id);
            return;
        }
        const ManualReceiptNumbers numbers{entry.receiptNumber, entry.shiftNumber,
                                           entry.documentDateTime};
        if (!storeManualReceipt(ctx.sql(), *receipt, numbers, entry.id)) {
            ctx.logLine("Ошибка записи чека в базу данных. Чек № " +
                        QString::number(entry.receiptNumber) +
                        " из окна Супервизор будет записан при следующем запуске.");
            // The entry is not archived, so the next start tries to store it again.
            return;
        }
        ctx.logLine("Чек № " + QString::number(entry.receiptNumber) +
                    " из окна Супервизор записан в базу данных");
    }
    journal::markArchived(ctx.sql(), entry.id);
}

void registerManualReceiptJournal(ServerContext& ctx) {
    PrintJournalResolver::Handler handler;
    handler.describe = [](const journal::Entry&) {
        return QStringLiteral("Чек из окна Супервизор");
    };
    handler.finish = &finishManualReceipt;
    ctx.printJournal.registerKind(journal::kind::kManualReceipt, handler);
}
