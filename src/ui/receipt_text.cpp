/*
 * Turns a stored receipt into lines of text, each optionally bold, and writes such lines into a
 * QTextEdit. printedReceiptText and queuedReceiptText build in the same order: readHead, then
 * headerLines with the registrar found by findPos, then goodsLines for each goods row, then
 * totalLines over the closing table. They differ in their table names. The printed text adds a
 * buyer line and payment names, and the queued one replaces the total amount with a fixed notice.
 * Amount columns are integer units read through Money::fromUnits, and a missing header gives an
 * empty list.
 */
#include "ui/receipt_text.h"

#include "common/money.h"
#include "common/number_format.h"
#include "db/pos_record.h"

#include <QSqlQuery>
#include <QTextCursor>
#include <QTextEdit>
#include <optional>

namespace {

// The 32-wide hyphen rule ends each goods line; the equals rule frames the discount block.
const QString kHyphens(32, u'-');
const QString kEquals(32, u'=');

// Header fields as shown: the numbers and the date are already text, blank when stored as NULL.
struct Head {
    int NumPos = 0;
    int TypeCheck = 0;
    QString NumSession;
    QString NumCheck;
    QString DateCheck;
    QString TimeCheck;
    QString INN;
    QString Customer;
    Money SummCheck;
};

// A NULL reads as 0 through toLongLong, so it shows as a formatted zero rather than a blank.
QString money(const QVariant& value) {
    return fmt::formatMoney(Money::fromUnits(value.toLongLong()));
}

// NULL gives a blank rather than "0", so a missing session or receipt number shows empty.
QString number(const QVariant& value) {
    return value.isNull() ? QString() : QString::number(value.toLongLong());
}

// The table name is placed, quoted, into the statement text and nn is bound. Only the two fixed
// header table names are passed in. Gives nullopt when the query fails or finds no row.
std::optional<Head> readHead(const QSqlDatabase& db, const QString& table, qint64 nn) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral(R"(SELECT "NumPos", "TypeCheck", "NumSession", "NumCheck",
        "DateCheck", "TimeCheck", "INN", "Customer", "SummCheck" FROM ")") +
              table + QStringLiteral(R"(" WHERE "nn" = :nn)"));
    q.bindValue(QStringLiteral(":nn"), nn);
    if (!q.exec() || !q.next()) {
        return std::nullopt;
    }
    Head h;
    h.NumPos = q.value(0).toInt();
    h.TypeCheck = q.value(1).toInt(); // an empty type reads as 0
    h.NumSession = number(q.value(2));
    h.NumCheck = number(q.value(3));
    // A NULL date stays blank. Otherwise the stored form is parsed and reformatted for display.
    h.DateCheck = q.value(4).isNull()
                      ? QString()
                      : fmt::formatDate(fmt::parseStorageDate(q.value(4).toString()));
    h.TimeCheck = q.value(5).toString();
    h.INN = q.value(6).toString();
    h.Customer = q.value(7).toString();
    h.SummCheck = Money::fromUnits(q.value(8).toLongLong());
    return h;
}

void headerLines(const QSqlDatabase& db, const Head& h, std::vector<ReceiptTextLine>& out) {
    // The registrar is looked up by NumPos. Without one, the name and INN are blank and the number
    // falls back to NumPos, while an INN of 0 also shows blank.
    const std::optional<PosRecord> pos = findPos(db, h.NumPos);
    const QString org = pos ? pos->Naim_Org : QString();
    const QString inn = pos && pos->INN != 0 ? QString::number(pos->INN) : QString();
    const QString num = pos ? QString::number(pos->num) : QString::number(h.NumPos);
    // The three registrar lines are bold and led by fixed runs of spaces.
    out.push_back({QString(15, u' ') + org, true});
    out.push_back({QStringLiteral("       ИНН: ") + inn, true});
    out.push_back({QStringLiteral("              Касса №: ") + num, true});
    out.push_back({});
    // Only types 0 and 2 get a type line; any other code prints none.
    if (h.TypeCheck == 0) {
        out.push_back({QStringLiteral("Тип чека: Продажа")});
    } else if (h.TypeCheck == 2) {
        out.push_back({QStringLiteral("Тип чека: Возврат")});
    }
    out.push_back(
        {QStringLiteral("№ смены: ") + h.NumSession + QStringLiteral("   № чека: ") + h.NumCheck});
    out.push_back(
        {QStringLiteral("Дата: ") + h.DateCheck + QStringLiteral(" Время:") + h.TimeCheck});
    // An empty ReceiptTextLine becomes a blank, non-bold line.
    out.push_back({});
}

// One goods line's first four lines (code and name, quantity and price, sum, discount).
void goodsLines(const QSqlQuery& q, std::vector<ReceiptTextLine>& out) {
    // Reads columns 0 to 5 by position. Both goods queries select code, Naim, KolVo, Price, Summa
    // and Summa_disc first, in this order.
    out.push_back({QStringLiteral("Код:") + q.value(0).toString() +
                   QStringLiteral(" Наименование:") + q.value(1).toString()});
    out.push_back({QStringLiteral("Кол-во: ") + money(q.value(2)) + QStringLiteral("   Цена:") +
                   money(q.value(3))});
    out.push_back({QStringLiteral("Сумма: ") + money(q.value(4))});
    // The discount line appears only for a non-zero discount.
    if (q.value(5).toLongLong() != 0) {
        out.push_back({(QStringLiteral("Скидка на позицию: ") + money(q.value(5))).trimmed()});
    }
}

void totalLines(const QSqlDatabase& db, const QString& table, qint64 nn, const Head& h,
                std::vector<ReceiptTextLine>& out, bool queued) {
    QSqlQuery q(db);
    q.prepare(QStringLiteral(R"(SELECT "Summ_check", "Summ_discount" FROM ")") + table +
              QStringLiteral(R"(" WHERE "nn_head" = :nn ORDER BY "nn" LIMIT 1)"));
    q.bindValue(QStringLiteral(":nn"), nn);
    // Without a closing row the head's own total stands in.
    Money total = h.SummCheck;
    Money discount;
    if (q.exec() && q.next()) {
        total = Money::fromUnits(q.value(0).toLongLong());
        discount = Money::fromUnits(q.value(1).toLongLong());
    }
    // The discount block shows the amount before discount as total + discount. A total of 90 with
    // a discount of 10 shows 100.
    if (!discount.isZero()) {
        out.push_back({kEquals});
        out.push_back({QStringLiteral("Итого скидка: ") + fmt::formatMoney(discount)});
        out.push_back({QStringLiteral("Сумма без скидки: ") + fmt::formatMoney(total + discount)});
        out.push_back({kEquals});
    }
    // The queued total is always the fixed notice, whatever the stored amount; both forms are
    // bold.
    out.push_back({queued ? QStringLiteral("Итог: ЧЕК ЕЩЁ НЕ ПРОБИТ")
                          : QStringLiteral("Итог: ") + fmt::formatMoney(total),
                   true});
}

} // namespace

std::vector<ReceiptTextLine> printedReceiptText(const QSqlDatabase& db, qint64 nn) {
    std::vector<ReceiptTextLine> out;
    const auto head = readHead(db, QStringLiteral("HeadCheck"), nn);
    if (!head) {
        return out;
    }
    headerLines(db, *head, out);
    // The buyer line appears only when the header has a buyer INN.
    if (!head->INN.isEmpty()) {
        out.push_back({QStringLiteral("ИНН покупателя: ") + head->INN +
                       QStringLiteral("   Покупатель: ") + head->Customer});
    }
    QSqlQuery q(db);
    // The left joins keep goods lines whose payment codes have no name. Those names read as empty
    // and become blank bold lines.
    q.prepare(QStringLiteral(R"(SELECT g."code", g."Naim", g."KolVo", g."Price", g."Summa",
        g."Summa_disc", s."naim", p."naim" FROM "goodsCheck" g
        LEFT JOIN "PriznakiSposobaRacheta" s ON s."code" = g."PriznakSposobaRacheta"
        LEFT JOIN "PriznakiPredmetaRacheta" p ON p."code" = g."PriznakPredmetaRacheta"
        WHERE g."nn_head" = :nn ORDER BY g."nn")"));
    q.bindValue(QStringLiteral(":nn"), nn);
    if (q.exec()) {
        while (q.next()) {
            goodsLines(q, out);
            out.push_back({});
            // After a blank line come the payment method name and then the payment object name,
            // both bold.
            out.push_back({q.value(6).toString().trimmed(), true});
            out.push_back({q.value(7).toString().trimmed(), true});
            out.push_back({kHyphens});
        }
    }
    // The closing row comes from "EndCheck", and the total shows its amount.
    totalLines(db, QStringLiteral("EndCheck"), nn, *head, out, false);
    return out;
}

std::vector<ReceiptTextLine> queuedReceiptText(const QSqlDatabase& db, qint64 nn) {
    std::vector<ReceiptTextLine> out;
    const auto head = readHead(db, QStringLiteral("HeadCheckOtloj"), nn);
    if (!head) {
        return out;
    }
    headerLines(db, *head, out);
    QSqlQuery q(db);
    // Queued goods have no payment names, so each line is followed directly by the hyphen rule.
    q.prepare(QStringLiteral(R"(SELECT "code", "Naim", "KolVo", "Price", "Summa", "Summa_disc"
        FROM "goodsCheckOtloj" WHERE "nn_head" = :nn ORDER BY "nn")"));
    q.bindValue(QStringLiteral(":nn"), nn);
    if (q.exec()) {
        while (q.next()) {
            goodsLines(q, out);
            out.push_back({kHyphens});
        }
    }
    // The closing row comes from "EndCheckOtloj", and the total line shows the not-yet-printed
    // notice.
    totalLines(db, QStringLiteral("EndCheckOtloj"), nn, *head, out, true);
    return out;
}

// After clear the document already holds one empty block. The first line goes into it, and each
// later line opens a new block, so no blank line leads the text.
void showReceiptText(QTextEdit* pane, const std::vector<ReceiptTextLine>& lines) {
    pane->clear();
    QTextCursor cursor(pane->document());
    QTextCharFormat regular;
    regular.setFontWeight(QFont::Normal);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    bool first = true;
    for (const ReceiptTextLine& line : lines) {
        if (!first) {
            cursor.insertBlock();
        }
        first = false;
        cursor.insertText(line.text, line.bold ? bold : regular);
    }
    // Moves the cursor back to the start so the pane opens at the header rather than the total.
    pane->moveCursor(QTextCursor::Start);
}
