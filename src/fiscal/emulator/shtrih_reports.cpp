/*
 * Runs the shift and its reports. openShift starts a shift and signs its opening.
 * reportWithCleaning signs and prints the closing figures and ends the shift, while the X and
 * group reports only print. The figures come from two sources: the counters and cash registers
 * moved by closeReceipt and the cash operations, and device.shiftTotals, which recordShiftTotals
 * fills after each closed receipt. device.shiftTotals is a JSON object of sums by department,
 * operator and ware, each an array of four amounts indexed by receipt type. reportMode and
 * cashMode decide from device.mode which operations may run.
 */
#include "fiscal/emulator/shtrih_reports.h"

#include "db/print_journal.h"
#include "fiscal/emulator/shtrih_codes.h"
#include "fiscal/emulator/shtrih_device.h"
#include "fiscal/emulator/shtrih_tape.h"

#include <QJsonArray>

namespace shtrih_emu {

namespace {

// Top-level keys of device.shiftTotals; recordShiftTotals writes them and the group reports read
// them under the same strings.
const QString kDepartments = QStringLiteral("departments");
const QString kOperators = QStringLiteral("operators");
const QString kWares = QStringLiteral("wares");

// Modes in which a report may print: 2 and 3, and 4 unless the report closes the shift.
int reportMode(const ShtrihDevice& device, bool closesShift) {
    // An open receipt always gives kReceiptOpen. The shift-closing report needs a shift that is
    // open or expired; the other reports also accept a closed shift.
    if (device.mode == mode::kDocument)
        return code::kReceiptOpen;
    if (device.mode == mode::kShiftOpen || device.mode == mode::kShiftExpired)
        return code::kOk;
    if (device.mode == mode::kShiftClosed && !closesShift)
        return code::kOk;
    return code::kWrongMode;
}

// Sums by receipt type 0-3, stored as an array of four amounts in ten-thousandths.
QJsonArray addToTypeSums(QJsonArray sums, int checkType, Money amount) {
    // A missing or short array is first padded to four zeros, so any type 0-3 can be indexed.
    // Amounts are stored as their units in a JSON double: adding 15000 units for type 2 to an
    // empty array gives [0, 0, 15000, 0].
    while (sums.size() < 4)
        sums.append(0.0);
    sums[checkType] = sums[checkType].toDouble() + double(amount.units());
    return sums;
}

Money typeSum(const QJsonArray& sums, int checkType) {
    // Truncates the stored double back to whole units.
    return Money::fromUnits(qint64(sums.at(checkType).toDouble()));
}

void addTotal(QJsonObject& totals, const QString& group, const QString& key, int checkType,
              Money amount) {
    // QJsonObject values come out as copies, so the group is taken out, changed and inserted back.
    // Without the final insert the new sum would be lost.
    QJsonObject groupJson = totals.value(group).toObject();
    groupJson.insert(key, addToTypeSums(groupJson.value(key).toArray(), checkType, amount));
    totals.insert(group, groupJson);
}

// Lines of one group of totals: the key's caption, then its non-zero sums by receipt type.
QStringList groupLines(const ShtrihDevice& device, const QString& group,
                       const std::function<QString(const QString&)>& caption) {
    const int width = tape::lineWidth(device);
    const QJsonObject groupJson = device.shiftTotals.value(group).toObject();
    QStringList lines;
    // QJsonObject iterates its keys in sorted string order, so department 10 prints before
    // department 2. A key whose four sums are all zero still prints its caption.
    for (auto it = groupJson.begin(); it != groupJson.end(); ++it) {
        lines << caption(it.key());
        const QJsonArray sums = it.value().toArray();
        for (int type = 0; type < 4; ++type) {
            const Money sum = typeSum(sums, type);
            if (!sum.isZero())
                lines << tape::columns(QStringLiteral("  ") + checkTypeTitle(type),
                                       tape::amount(sum), width);
        }
    }
    // An empty group prints one centred placeholder line instead of nothing.
    if (lines.isEmpty())
        lines << tape::centred(QStringLiteral("НЕТ ДАННЫХ"), width);
    return lines;
}

// The figures of the shift that X and Z reports print.
QStringList shiftLines(const ShtrihDevice& device) {
    const int width = tape::lineWidth(device);
    QStringList lines;
    lines << tape::columns(QStringLiteral("СМЕНА №"), QString::number(device.shiftNumber), width);
    // For each receipt type the count is always printed, followed by each non-zero payment
    // register, using the same register layout as closeReceipt.
    for (int type = 0; type < 4; ++type) {
        const qint64 count = device.counter(ShtrihDevice::kFirstReceiptCount + type);
        lines << tape::columns(QStringLiteral("ЧЕКОВ ") + checkTypeTitle(type),
                               QString::number(count), width);
        for (int payment = 1; payment <= 4; ++payment) {
            const Money sum =
                device.cash(ShtrihDevice::kFirstPaymentRegister + 4 * (payment - 1) + type);
            if (!sum.isZero())
                lines << tape::columns(QStringLiteral("  ") + tape::paymentName(payment),
                                       tape::amount(sum), width);
        }
    }
    // The cash-in and cash-out lines carry their count in the caption and their sum on the right.
    lines << tape::columns(QStringLiteral("ВНЕСЕНИЙ ") +
                               QString::number(device.counter(ShtrihDevice::kCashInCount)),
                           tape::amount(device.cash(ShtrihDevice::kCashIns)), width)
          << tape::columns(QStringLiteral("ВЫПЛАТ ") +
                               QString::number(device.counter(ShtrihDevice::kCashOutCount)),
                           tape::amount(device.cash(ShtrihDevice::kCashOuts)), width)
          << tape::columns(QStringLiteral("АННУЛИРОВАНО ЧЕКОВ"),
                           QString::number(device.counter(ShtrihDevice::kCancelledCount)), width)
          << tape::columns(QStringLiteral("НАЛИЧНОСТЬ В КАССЕ"),
                           tape::amount(device.cashInDrawer()), width);
    return lines;
}

// Modes are listed as plain numbers. kDocument refuses with its own code, and every other mode
// with kWrongMode.
int cashMode(const ShtrihDevice& device) {
    switch (device.mode) {
    case 2:
    case 3:
    case 4:
    case 7:
    case 9:
        return code::kOk;
    case mode::kDocument:
        return code::kReceiptOpen;
    default:
        return code::kWrongMode;
    }
}

// A report of one group of the shift's totals; it leaves the shift as it is.
int groupReport(ShtrihDevice& device, int operatorNumber, QStringList& tape, const QString& title,
                const QString& group, const std::function<QString(const QString&)>& caption) {
    // Group reports accept the same modes as the X report and change no device state.
    if (const int refused = reportMode(device, false))
        return refused;
    tape << tape::header(device, title) << groupLines(device, group, caption)
         << tape::footer(device, operatorNumber);
    return code::kOk;
}

} // namespace

// Has no mode check: openSession and prepareShiftForReceipt decide when a shift may open. The mode
// is set before signing, and the report is printed last.
void openShift(ShtrihDevice& device, int operatorNumber, QStringList& tape) {
    device.beginShift();
    device.mode = mode::kShiftOpen;
    device.signFiscalDocument(journal::document::kShiftOpening);
    tape << tape::header(device, QStringLiteral("ОТЧЁТ ОБ ОТКРЫТИИ СМЕНЫ"))
         << tape::footer(device, operatorNumber);
}

int openSession(ShtrihDevice& device, int operatorNumber, QStringList& tape) {
    // Only a closed shift can be opened; an open or expired one gives kWrongMode.
    if (device.mode == mode::kDocument)
        return code::kReceiptOpen;
    if (device.mode != mode::kShiftClosed)
        return code::kWrongMode;
    openShift(device, operatorNumber, tape);
    return code::kOk;
}

int reportWithCleaning(ShtrihDevice& device, int operatorNumber, QStringList& tape) {
    // A closed shift is refused because there is nothing to close.
    if (const int refused = reportMode(device, true))
        return refused;
    // The figures are printed before endShift, so the report shows the shift being closed rather
    // than the emptied registers.
    device.signFiscalDocument(journal::document::kShiftClosing);
    tape << tape::header(device, QStringLiteral("ОТЧЁТ О ЗАКРЫТИИ СМЕНЫ")) << shiftLines(device)
         << tape::footer(device, operatorNumber);
    device.endShift();
    device.mode = mode::kShiftClosed;
    device.printTime.startReport();
    return code::kOk;
}

int reportWithoutCleaning(ShtrihDevice& device, int operatorNumber, QStringList& tape) {
    // Prints the same figures as the Z report but signs nothing and leaves the registers, counters
    // and mode as they are.
    if (const int refused = reportMode(device, false))
        return refused;
    tape << tape::header(device, QStringLiteral("СУТОЧНЫЙ ОТЧЁТ БЕЗ ГАШЕНИЯ")) << shiftLines(device)
         << tape::footer(device, operatorNumber);
    return code::kOk;
}

int departmentReport(ShtrihDevice& device, int operatorNumber, QStringList& tape) {
    return groupReport(device, operatorNumber, tape, QStringLiteral("ОТЧЁТ ПО СЕКЦИЯМ"),
                       kDepartments,
                       [](const QString& key) { return QStringLiteral("СЕКЦИЯ ") + key; });
}

int cashierReport(ShtrihDevice& device, int operatorNumber, QStringList& tape) {
    return groupReport(device, operatorNumber, tape, QStringLiteral("ОТЧЁТ ПО КАССИРАМ"),
                       kOperators, [&device](const QString& key) {
                           return QStringLiteral("%1 %2").arg(
                               key, device.tables.text(2, key.toInt(), 2));
                       });
}

int wareReport(ShtrihDevice& device, int operatorNumber, QStringList& tape) {
    // Ware keys are item names as given, so all unnamed items share one empty caption.
    return groupReport(device, operatorNumber, tape, QStringLiteral("ОТЧЁТ ПО ТОВАРАМ"), kWares,
                       [](const QString& key) { return key; });
}

int cashIncome(ShtrihDevice& device, Money amount, int operatorNumber, QStringList& tape) {
    if (const int refused = cashMode(device))
        return refused;
    // Zero and negative amounts are refused. The drawer, the cash-in sum and the cash-in count all
    // rise together.
    if (amount <= Money())
        return code::kBadParameters;
    device.addCash(ShtrihDevice::kCashInDrawer, amount);
    device.addCash(ShtrihDevice::kCashIns, amount);
    device.addCounter(ShtrihDevice::kCashInCount);
    // Not a fiscal document: the storage gives it no number.
    tape << tape::header(device, QStringLiteral("ВНЕСЕНИЕ"))
         << tape::columns(QStringLiteral("СУММА"), tape::amount(amount), tape::lineWidth(device))
         << tape::footer(device, operatorNumber, false);
    return code::kOk;
}

int cashOutcome(ShtrihDevice& device, Money amount, int operatorNumber, QStringList& tape) {
    if (const int refused = cashMode(device))
        return refused;
    if (amount <= Money())
        return code::kBadParameters;
    // A payout may empty the drawer but never take it below zero: with 100 in the drawer, 100 is
    // allowed and anything above it is refused.
    if (amount > device.cashInDrawer())
        return code::kNotEnoughCash;
    device.addCash(ShtrihDevice::kCashInDrawer, -amount);
    device.addCash(ShtrihDevice::kCashOuts, amount);
    device.addCounter(ShtrihDevice::kCashOutCount);
    tape << tape::header(device, QStringLiteral("ВЫПЛАТА"))
         << tape::columns(QStringLiteral("СУММА"), tape::amount(amount), tape::lineWidth(device))
         << tape::footer(device, operatorNumber, false);
    return code::kOk;
}

int repeatDocument(ShtrihDevice& device, QStringList& tape) {
    // Refused while a receipt is open. Before anything has been closed there is nothing to copy.
    if (device.mode == mode::kDocument)
        return code::kReceiptOpen;
    if (device.lastDocument.isEmpty())
        return code::kBadParameters;
    // lastDocument is set by closeReceipt and buildCorrection; the cash operations and reports
    // here do not replace it.
    tape << tape::centred(QStringLiteral("КОПИЯ"), tape::lineWidth(device)) << device.lastDocument;
    return code::kOk;
}

void recordShiftTotals(ShtrihDevice& device, const ShtrihDocument& document) {
    // Works on a copy and assigns it back once. Each item adds its sum under its department number
    // and under its name, and the operator gets the document total once. All sums go under the
    // document's receipt type.
    QJsonObject totals = device.shiftTotals;
    for (const ShtrihItem& item : document.items) {
        addTotal(totals, kDepartments, QString::number(item.department), document.checkType,
                 item.sum());
        addTotal(totals, kWares, item.name, document.checkType, item.sum());
    }
    addTotal(totals, kOperators, QString::number(document.operatorNumber), document.checkType,
             document.total());
    device.shiftTotals = totals;
}

} // namespace shtrih_emu
