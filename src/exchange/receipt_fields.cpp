/*
 * Reads receipt header and closing fields from row 0 of the work grids by fixed column. Whole
 * numbers and money are parsed through fmt, and failures fall back to defaults. Each fallback
 * sends its format-error line to the optional log callback, through the shared wholeOr and say
 * helpers.
 */
#include "exchange/receipt_fields.h"

#include "common/number_format.h"

#include <algorithm>

namespace {

const QString kNoRegistrarNumber =
    QStringLiteral("Ошибка формата чека. Не определяется номер кассы");
const QString kNoType = QStringLiteral("Ошибка формата чека. Не определяется тип чека");
const QString kNoEShop = QStringLiteral(
    "Ошибка формата чека. Не определяется \"Режим интернет магазина\" - не критично.");
const QString kNoCashier = QStringLiteral(
    "Ошибка формата чека. Не определяется пароль кассира - чек будет пробит от администратора");
const QString kNoTaxSystem = QStringLiteral("Ошибка формата чека. Не определяется СНО");
const QString kNoDiscount = QStringLiteral("Ошибка формата чека. Не определяется скидка на чек");
const QString kNoPayment = QStringLiteral("Ошибка формата чека. Не определяется оплата видом ");

// An empty FormatLog is allowed; the lines are then dropped.
void say(const FormatLog& log, const QString& line) {
    if (log) {
        log(line);
    }
}

// A whole-number field with its fallback; empty counts as not a number.
int wholeOr(const QString& text, int fallback, const QString& line, const FormatLog& log) {
    // Empty text yields no value here either, so an empty field logs its line and gets the
    // fallback.
    if (const auto value = fmt::parseInt(text)) {
        return *value;
    }
    say(log, line);
    return fallback;
}

} // namespace

int readRegistrarNumber(const WorkGrid& headGrid, const FormatLog& log, int column) {
    return wholeOr(headGrid.cell(column, 0), 0, kNoRegistrarNumber, log);
}

std::optional<int> readReceiptType(const WorkGrid& headGrid, const FormatLog& log) {
    const QString type = headGrid.cell(3, 0);
    // An empty type is tested before parsing so that it gives nullopt rather than the 0 fallback;
    // "x" logs and gives 0.
    if (type.isEmpty()) {
        say(log, kNoType);
        return std::nullopt;
    }
    return wholeOr(type, 0, kNoType, log);
}

int readCashierPassword(const WorkGrid& headGrid, int adminPassword, const FormatLog& log,
                        bool* given) {
    const QString cashier = headGrid.cell(6, 0);
    const std::optional<int> password = fmt::parseInt(cashier);
    if (given) {
        *given = password.has_value();
    }
    if (password) {
        return *password;
    }
    if (!cashier.isEmpty()) {
        say(log, kNoCashier);
    }
    return adminPassword;
}

ReceiptHeader readReceiptHeader(const WorkGrid& headGrid, int adminPassword, const FormatLog& log) {
    ReceiptHeader header;
    const std::optional<int> type = readReceiptType(headGrid, log);
    // With no type, the remaining fields are not read, so their lines are never logged.
    if (!type) {
        header.typeMissing = true;
        return header;
    }
    header.TypeCheck = *type;
    header.cashier = readCashierPassword(headGrid, adminPassword, log, &header.cashierGiven);

    header.typeTax = wholeOr(headGrid.cell(7, 0), 0, kNoTaxSystem, log);

    // Field numbers equal grid columns: field 2 is column 2, field 9 is column 9.
    header.NumDoc = headGrid.cell(2, 0).trimmed();
    header.EmailTelephone = headGrid.cell(4, 0).trimmed();
    header.INNAsWritten = headGrid.cell(8, 0);
    header.INN = header.INNAsWritten.trimmed();
    header.CustomerAsWritten = headGrid.cell(9, 0);
    header.Customer = header.CustomerAsWritten.trimmed();
    return header;
}

bool readEShop(const WorkGrid& headGrid, const FormatLog& log) {
    // The fallback 1 makes a missing flag count as yes; "0" or "2" give no.
    return wholeOr(headGrid.cell(5, 0), 1, kNoEShop, log) == 1;
}

ReceiptClosing readReceiptClosing(const WorkGrid& endGrid, const FormatLog& log, int paymentTypes) {
    ReceiptClosing closing;
    if (const auto discount = fmt::parseMoney(endGrid.cell(1, 0))) {
        closing.discount = *discount;
    } else {
        say(log, kNoDiscount);
    }
    // The bound clamps paymentTypes to 16. Type K reads column K + 1, so paymentTypes 3 reads
    // columns 2 to 4 and leaves sums[3] to sums[15] at 0; a value of 0 or less reads none.
    for (int type = 1; type <= std::min(paymentTypes, ReceiptClosing::kPaymentTypes); ++type) {
        if (const auto amount = fmt::parseMoney(endGrid.cell(type + 1, 0))) {
            closing.sums[static_cast<size_t>(type - 1)] = *amount;
        } else {
            say(log, kNoPayment + QString::number(type));
        }
    }
    return closing;
}
