/*
 * Builds the text lines of paper-tape documents from a device's state. It works out the line width
 * from the device's print metrics and provides centring and two-column helpers, plus display names
 * for payment types, tax-system bits and fiscal tags. header and footer frame each document. They
 * read the device's tables (user name, address, INN, cashier names, serial and storage numbers)
 * when called, so a table change shows on the next document.
 */
#include "fiscal/emulator/shtrih_tape.h"

#include "common/number_format.h"
#include "fiscal/emulator/shtrih_device.h"

namespace shtrih_emu::tape {

namespace {
constexpr int kDefaultWidth = 48;
}

// Characters per line is printWidth / charWidth with integer division, e.g. 576 / 12 = 48. A zero
// or negative value in either gives 48 and avoids dividing by zero.
int lineWidth(const ShtrihDevice& device) {
    if (device.charWidth <= 0 || device.printWidth <= 0)
        return kDefaultWidth;
    return device.printWidth / device.charWidth;
}

// Pads on the left only, with pad = (width − length) / 2 rounded down: 10 characters in 48 get 19
// spaces. Text as wide as the line or wider comes back unchanged.
QString centred(const QString& text, int width) {
    const int pad = (width - int(text.size())) / 2;
    return pad > 0 ? QString(pad, QLatin1Char(' ')) + text : text;
}

// Keeps at least one space, so an overlong pair runs past the width. For example, "СМЕНА №" (7)
// and "12" at width 48 get 39 spaces.
QString columns(const QString& left, const QString& right, int width) {
    const int gap = std::max(1, width - int(left.size()) - int(right.size()));
    return left + QString(gap, QLatin1Char(' ')) + right;
}

QString amount(Money value) {
    return QLatin1Char('=') + fmt::formatMoney(value);
}

QString paymentName(int paymentType) {
    switch (paymentType) {
    case 1:
        return QStringLiteral("НАЛИЧНЫМИ");
    case 4:
        return QStringLiteral("БЕЗНАЛИЧНЫМИ");
    case 14:
        return QStringLiteral("ПРЕДВАРИТЕЛЬНАЯ ОПЛАТА (АВАНС)");
    case 15:
        return QStringLiteral("ПОСЛЕДУЮЩАЯ ОПЛАТА (КРЕДИТ)");
    case 16:
        return QStringLiteral("ИНАЯ ФОРМА ОПЛАТЫ");
    default:
        return QStringLiteral("ВИД ОПЛАТЫ %1").arg(paymentType);
    }
}

// Only the single bits 1–32 have names; a combined mask such as 3 prints as the number 3.
QString taxSystemName(int taxType) {
    switch (taxType) {
    case 1:
        return QStringLiteral("ОСН");
    case 2:
        return QStringLiteral("УСН доход");
    case 4:
        return QStringLiteral("УСН доход - расход");
    case 8:
        return QStringLiteral("ЕНВД");
    case 16:
        return QStringLiteral("ЕСХН");
    case 32:
        return QStringLiteral("ПСН");
    default:
        return QString::number(taxType);
    }
}

QString tagName(int tagNumber) {
    switch (tagNumber) {
    case 1227:
        return QStringLiteral("ПОКУПАТЕЛЬ");
    case 1228:
        return QStringLiteral("ИНН ПОКУПАТЕЛЯ");
    case 1008:
        return QStringLiteral("ЭЛ. АДР. ПОКУПАТЕЛЯ");
    default:
        return QStringLiteral("ТЕГ %1").arg(tagNumber);
    }
}

QStringList header(const ShtrihDevice& device, const QString& title) {
    const int width = lineWidth(device);
    QStringList lines;
    if (device.tables.electronicOnly())
        lines << centred(kElectronic, width);
    lines << centred(device.tables.text(18, 1, 7), width)
          << centred(device.tables.text(18, 1, 9), width)
          << centred(QStringLiteral("ИНН ") + device.tables.inn(), width) << centred(title, width);
    return lines;
}

QStringList footer(const ShtrihDevice& device, int operatorNumber, bool fiscal) {
    const int width = lineWidth(device);
    // The device clock is read once, so the date and time on the line come from the same instant.
    const QDateTime now = device.deviceNow();
    QStringList lines;
    // Operator 0, meaning no matching password, leaves out the cashier line.
    if (operatorNumber > 0)
        lines << columns(QStringLiteral("КАССИР"), device.tables.text(2, operatorNumber, 2), width);
    lines << columns(QStringLiteral("СМЕНА №"), QString::number(device.shiftNumber), width);
    if (fiscal)
        lines << columns(QStringLiteral("ФД №"), QString::number(device.documentNumber), width);
    lines << columns(fmt::formatDate(now.date()), fmt::formatTime(now.time()), width)
          << columns(QStringLiteral("ЗН ККТ"), device.tables.serialNumber(), width)
          << columns(QStringLiteral("ФН №"), device.tables.text(18, 1, 4), width) << kCutLine;
    return lines;
}

} // namespace shtrih_emu::tape
