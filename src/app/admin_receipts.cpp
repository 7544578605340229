// tamblo-checkd receipts list; receipt show NN; reports list; export z NN

#include "app/admin_internal.h"
#include "common/number_format.h"
#include "db/cashier_guard.h"
#include "db/receipt_queries.h"
#include "db/settings_record.h"
#include "db/shift_reports.h"
#include "exchange/shift_export.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace admin {

namespace {

// Implements the receipts, receipt show, reports and Z-export commands over stored receipts and
// shift reports. Small helpers format money, optional counts and dates the same way for text and
// JSON; a missing optional value becomes an empty cell, or a JSON null. receiptsList builds a
// ReceiptFilter from the options and compares the rows it gets with the total match count to tell
// when the list was cut short. receiptShow loads one receipt with its goods and its optional
// closing row, and names the cashier by looking up the stored password. exportZ passes a report
// key and the CatZ setting to ZUpLoad and reports the path it returns. kDefaultLimit caps
// receiptsList at 100 rows unless --limit is given.
constexpr int kDefaultLimit = 100;

QString money(Money m) {
    return fmt::formatMoney(m);
}

// An absent amount becomes an empty string, so optional columns print as blank cells.
QString money(const std::optional<Money>& m) {
    return m ? fmt::formatMoney(*m) : QString();
}

QString count(const std::optional<qint64>& n) {
    return n ? QString::number(*n) : QString();
}

// An absent amount becomes JSON null and a present one a formatted string, which keeps the JSON
// form in step with the text table.
QJsonValue jsonMoney(const std::optional<Money>& m) {
    return m ? QJsonValue(fmt::formatMoney(*m)) : QJsonValue();
}

QJsonValue jsonCount(const std::optional<qint64>& n) {
    return n ? QJsonValue(*n) : QJsonValue();
}

// Each invalid part becomes empty but the space is always kept, so a row with neither date nor
// time prints as a single space.
QString dateTime(const QDate& date, const QTime& time) {
    return (date.isValid() ? fmt::formatDate(date) : QString()) + u' ' +
           (time.isValid() ? fmt::formatTime(time) : QString());
}

// The day.month.year form with dots is tried first and ISO yyyy-MM-dd second; text that fits
// neither gives nullopt, which the caller reports.
std::optional<QDate> parseDate(const QString& text) {
    const QString t = text.trimmed();
    QDate date = QDate::fromString(t, QStringLiteral("dd.MM.yyyy"));
    if (!date.isValid()) {
        date = QDate::fromString(t, Qt::ISODate);
    }
    return date.isValid() ? std::optional<QDate>(date) : std::nullopt;
}

// Shared by receipts list and receipt show, so both JSON outputs have the same head fields, with
// total as a formatted money string.
QJsonObject headJson(qint64 nn, const HeadCheckRow& h, const QString& typeName) {
    return {{QStringLiteral("nn"), nn},
            {QStringLiteral("registrar"), h.NumPos},
            {QStringLiteral("shift"), h.NumSession},
            {QStringLiteral("receiptNumber"), h.NumCheck},
            {QStringLiteral("date"), h.DateCheck.toString(Qt::ISODate)},
            {QStringLiteral("time"), h.TimeCheck.toString(Qt::ISODate)},
            {QStringLiteral("type"), h.TypeCheck},
            {QStringLiteral("typeName"), typeName},
            {QStringLiteral("total"), money(h.SummCheck)},
            {QStringLiteral("document"), h.NumDoc},
            {QStringLiteral("emailTelephone"), h.EmailTelephone},
            {QStringLiteral("eShop"), h.eShop},
            {QStringLiteral("taxSystem"), h.typeTax},
            {QStringLiteral("customer"), h.Customer},
            {QStringLiteral("customerInn"), h.INN}};
}

} // namespace

AdminResult receiptsList(const Args& args, const QSqlDatabase& db) {
    ReceiptFilter filter;
    // The default limit is set before the options, so --limit overrides it.
    filter.limit = kDefaultLimit;
    const QMap<QString, QString>& v = args.values;
    if (v.contains(QStringLiteral("date"))) {
        filter.date = parseDate(v[QStringLiteral("date")]);
        if (!filter.date) {
            return refused(QStringLiteral("--date: дата в виде ДД.ММ.ГГГГ, а не \"%1\"")
                               .arg(v[QStringLiteral("date")]));
        }
    }
    // Each pair links an option name to the filter field it fills, so --shift and --registrar
    // share one parse-and-refuse path.
    for (const auto& [option, target] :
         {std::pair{"shift", &filter.shift}, std::pair{"registrar", &filter.registrar}}) {
        const QString key = QLatin1String(option);
        if (v.contains(key)) {
            *target = number(v[key]);
            // An unparsable value leaves the field empty and refuses the command, instead of
            // listing without that filter.
            if (!*target) {
                return refused(
                    QStringLiteral("--%1: нужно целое число, а не \"%2\"").arg(key, v[key]));
            }
        }
    }
    if (v.contains(QStringLiteral("limit"))) {
        const std::optional<int> limit = number(v[QStringLiteral("limit")]);
        // Zero is accepted; the truncation note below tells users that --limit 0 shows all
        // receipts.
        if (!limit || *limit < 0) {
            return refused(QStringLiteral("--limit: нужно целое число от 0"));
        }
        filter.limit = *limit;
    }
    int total = 0;
    // listReceipts stores the number of all matching receipts in total, whatever the limit.
    const auto rows = listReceipts(db, filter, &total);
    if (args.json) {
        QJsonArray array;
        for (const auto& [nn, head] : rows) {
            array.append(headJson(nn, head, receiptTypeName(db, head.TypeCheck)));
        }
        return done(jsonText(array));
    }
    if (rows.empty()) {
        return done(QStringLiteral("Чеков нет.\n"));
    }
    QList<QStringList> table_{
        {"Ключ", "Касса", "Смена", "Чек", "Дата и время", "Тип", "Сумма", "Документ"}};
    for (const auto& [nn, h] : rows) {
        table_ << QStringList{QString::number(nn),
                              QString::number(h.NumPos),
                              QString::number(h.NumSession),
                              QString::number(h.NumCheck),
                              dateTime(h.DateCheck, h.TimeCheck),
                              receiptTypeName(db, h.TypeCheck),
                              money(h.SummCheck),
                              h.NumDoc};
    }
    QString out = table(table_);
    // The note appears only when rows were cut off. For example, with 250 matches and the default
    // limit, 100 rows print with a note saying 100 of 250.
    if (int(rows.size()) < total) {
        out += QStringLiteral("Показаны последние %1 из %2 (все: --limit 0).\n")
                   .arg(rows.size())
                   .arg(total);
    }
    return done(out);
}

namespace {

// The slot index is zero-based: slot 0 is named as cash and slot 3 as cashless, and any other slot
// as a payment type numbered index + 1, so index 1 prints as type 2.
QString paymentName(size_t index) {
    if (index == 0) {
        return QStringLiteral("наличными");
    }
    if (index == 3) {
        return QStringLiteral("безналичными");
    }
    return QStringLiteral("тип оплаты %1").arg(index + 1);
}

} // namespace

AdminResult receiptShow(const Args& args, const QSqlDatabase& sql) {
    // The key is the first column of receipts list and is parsed as a 64-bit integer.
    const std::optional<qint64> nn = fmt::parseInt64(args.words.value(2));
    if (!nn) {
        return usage(QStringLiteral("receipt show ждёт ключ чека (первая колонка receipts list)"),
                     QStringLiteral("receipt"));
    }
    const std::optional<StoredReceipt> receipt = loadReceipt(sql, *nn);
    if (!receipt) {
        return refused(QStringLiteral("нет чека с ключом %1").arg(*nn));
    }
    const HeadCheckRow& h = receipt->head;
    const QString typeName = receiptTypeName(sql, h.TypeCheck);
    // The cashier is named, never shown by password.
    const std::optional<CashierRecord> cashier = findCashierByPassword(sql, h.cashier);
    const QString cashierText = cashier
                                    ? QStringLiteral("№ %1 %2").arg(cashier->nn).arg(cashier->FIO)
                                    : QStringLiteral("не найден в списке кассиров");

    if (args.json) {
        QJsonObject json = headJson(*nn, h, typeName);
        // An unknown cashier becomes JSON null for the number and an empty name.
        json.insert(QStringLiteral("cashier"), cashier ? QJsonValue(cashier->nn) : QJsonValue());
        json.insert(QStringLiteral("cashierName"), cashier ? cashier->FIO : QString());
        QJsonArray goods;
        for (const GoodsCheckRow& g : receipt->goods) {
            goods.append(
                QJsonObject{{QStringLiteral("code"), g.code},
                            {QStringLiteral("name"), g.Naim},
                            {QStringLiteral("quantity"), money(g.KolVo)},
                            {QStringLiteral("price"), money(g.Price)},
                            {QStringLiteral("discount"), money(g.Summa_disc)},
                            {QStringLiteral("sum"), money(g.Summa)},
                            {QStringLiteral("department"), g.Otdel},
                            {QStringLiteral("tax"), g.Nalog ? QJsonValue(*g.Nalog) : QJsonValue()},
                            {QStringLiteral("barcode"), g.barcode},
                            {QStringLiteral("paymentMethod"), g.PriznakSposobaRacheta},
                            {QStringLiteral("paymentObject"), g.PriznakPredmetaRacheta}});
        }
        json.insert(QStringLiteral("goods"), goods);
        // The closing row is optional; without it, the JSON has no payments or discount keys at
        // all.
        if (receipt->end) {
            QJsonObject payments;
            // Only non-zero payment slots are written, keyed Sum1, Sum2 and so on from k + 1; for
            // example, only Sum[3] set gives the single key Sum4.
            for (size_t k = 0; k < receipt->end->Sum.size(); ++k) {
                if (!receipt->end->Sum[k].isZero()) {
                    payments.insert(QStringLiteral("Sum%1").arg(k + 1),
                                    money(receipt->end->Sum[k]));
                }
            }
            json.insert(QStringLiteral("payments"), payments);
            json.insert(QStringLiteral("discount"), money(receipt->end->Summ_discount));
        }
        return done(jsonText(json));
    }

    QString out = QStringLiteral("Чек № %1 (ключ %2), касса № %3, смена № %4\n")
                      .arg(h.NumCheck)
                      .arg(*nn)
                      .arg(h.NumPos)
                      .arg(h.NumSession);
    out += QStringLiteral("Дата: %1\n").arg(dateTime(h.DateCheck, h.TimeCheck));
    out += QStringLiteral("Тип: %1 (%2)\n").arg(typeName).arg(h.TypeCheck);
    out += QStringLiteral("Кассир: %1\n").arg(cashierText);
    out += QStringLiteral("Система налогообложения: %1\n").arg(h.typeTax);
    if (!h.NumDoc.isEmpty()) {
        out += QStringLiteral("Документ отправителя: %1\n").arg(h.NumDoc);
    }
    if (!h.EmailTelephone.isEmpty()) {
        out += QStringLiteral("Покупатель (e-mail или телефон): %1\n").arg(h.EmailTelephone);
    }
    if (!h.Customer.isEmpty() || !h.INN.isEmpty()) {
        out += QStringLiteral("Покупатель: %1 ИНН %2\n").arg(h.Customer, h.INN);
    }
    if (h.eShop) {
        out += QStringLiteral("Интернет-магазин\n");
    }
    out += QStringLiteral("Товары:\n");
    int line = 0;
    for (const GoodsCheckRow& g : receipt->goods) {
        // line counts from 1 across the goods, so each item is numbered in the order loadReceipt
        // returned them.
        out += QStringLiteral("  %1. %2 (код %3)\n").arg(++line).arg(g.Naim, g.code);
        out +=
            QStringLiteral("     %1 x %2 = %3").arg(money(g.KolVo), money(g.Price), money(g.Summa));
        // A discount is printed only when it is non-zero, so undiscounted lines stay short.
        if (!g.Summa_disc.isZero()) {
            out += QStringLiteral(", скидка %1").arg(money(g.Summa_disc));
        }
        out += QStringLiteral(", отдел %1, налог %2, признаки расчёта %3/%4\n")
                   .arg(g.Otdel)
                   .arg(g.Nalog ? QString::number(*g.Nalog) : QStringLiteral("-"))
                   .arg(g.PriznakSposobaRacheta)
                   .arg(g.PriznakPredmetaRacheta);
        if (!g.barcode.isEmpty()) {
            out += QStringLiteral("     код маркировки: %1\n").arg(g.barcode);
        }
    }
    out += QStringLiteral("Итого: %1\n").arg(money(h.SummCheck));
    // Discount and payment lines need the closing row; a receipt without one ends after the total.
    if (receipt->end) {
        if (!receipt->end->Summ_discount.isZero()) {
            out += QStringLiteral("Скидка: %1\n").arg(money(receipt->end->Summ_discount));
        }
        for (size_t k = 0; k < receipt->end->Sum.size(); ++k) {
            if (!receipt->end->Sum[k].isZero()) {
                out += QStringLiteral("Оплата %1: %2\n")
                           .arg(paymentName(k), money(receipt->end->Sum[k]));
            }
        }
    }
    return done(out);
}

AdminResult reportsList(const Args& args, const QSqlDatabase& db) {
    std::optional<int> registrar;
    if (args.values.contains(QStringLiteral("registrar"))) {
        registrar = number(args.values[QStringLiteral("registrar")]);
        // A non-numeric --registrar refuses the command; without the option, registrar stays
        // nullopt and loadShiftReports is not filtered by registrar.
        if (!registrar) {
            return refused(QStringLiteral("--registrar: нужно целое число"));
        }
    }
    const std::vector<ShiftReportRow> reports = loadShiftReports(db, registrar);
    if (args.json) {
        QJsonArray array;
        for (const ShiftReportRow& r : reports) {
            // Each optional report field goes through jsonCount or jsonMoney, so a missing value
            // is JSON null.
            array.append(QJsonObject{
                {QStringLiteral("nn"), r.nn},
                {QStringLiteral("registrar"), jsonCount(r.idPos)},
                {QStringLiteral("shift"), jsonCount(r.NumSession)},
                {QStringLiteral("date"), r.date.toString(Qt::ISODate)},
                {QStringLiteral("time"), r.time.toString(Qt::ISODate)},
                {QStringLiteral("receipts"), jsonCount(r.KolCheck)},
                {QStringLiteral("cashAtStart"), jsonMoney(r.nSumBegin)},
                {QStringLiteral("cashAtEnd"), jsonMoney(r.nSumEnd)},
                {QStringLiteral("revenue"), jsonMoney(r.Viruchka)},
                {QStringLiteral("incomeCash"), jsonMoney(r.Summ_prih_nal)},
                {QStringLiteral("incomeCashless"), jsonMoney(r.Summ_prih_bn)},
                {QStringLiteral("expenseCash"), jsonMoney(r.Summ_rash_nal)},
                {QStringLiteral("expenseCashless"), jsonMoney(r.Summ_rash_bn)},
                {QStringLiteral("incomeReturnCash"), jsonMoney(r.Summ_vozv_prih_nal)},
                {QStringLiteral("incomeReturnCashless"), jsonMoney(r.Summ_vozv_prih_bn)},
            });
        }
        return done(jsonText(array));
    }
    if (reports.empty()) {
        return done(QStringLiteral("Z-отчётов нет.\n"));
    }
    QList<QStringList> rows{{"Ключ", "Касса", "Смена", "Дата и время", "Чеков", "Выручка",
                             "Приход нал.", "Приход безнал."}};
    for (const ShiftReportRow& r : reports) {
        // The text table shows only a subset of the report fields; the cash balances, expenses and
        // returns appear only in JSON.
        rows << QStringList{QString::number(r.nn),    count(r.idPos),       count(r.NumSession),
                            dateTime(r.date, r.time), count(r.KolCheck),    money(r.Viruchka),
                            money(r.Summ_prih_nal),   money(r.Summ_prih_bn)};
    }
    return done(table(rows));
}

AdminResult exportZ(const Args& args, const QSqlDatabase& db) {
    const std::optional<qint64> nn = fmt::parseInt64(args.words.value(2));
    if (!nn) {
        return usage(QStringLiteral("export z ждёт ключ Z-отчёта (первая колонка reports list)"),
                     QStringLiteral("export"));
    }
    QString error;
    // An empty path from ZUpLoad means failure, and its error text is returned unchanged.
    const QString path = ZUpLoad(db, *nn, loadSettings(db).CatZ, &error);
    if (path.isEmpty()) {
        return refused(error);
    }
    return done(QStringLiteral("Выгружен файл %1\n").arg(path));
}

} // namespace admin
