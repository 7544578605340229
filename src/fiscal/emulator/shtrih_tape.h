#pragma once

#include "common/money.h"

#include <QString>
#include <QStringList>

// How documents look on the paper tape of an emulated Shtrih-M registrar. Lines are plain
// UTF-8 text as wide as the device's paper (PrintWidth / CharWidth characters, 48 when the
// width is unknown); every document ends with the cut line.
namespace shtrih_emu {

struct ShtrihDevice;

namespace tape {

inline const QString kCutLine = QStringLiteral("- - - - - - - - - ОТРЕЗ - - - - - - - - -");
inline const QString kCancelled = QStringLiteral("ЧЕК АННУЛИРОВАН");
inline const QString kElectronic = QStringLiteral("ЭЛЕКТРОННЫЙ ДОКУМЕНТ, БЕЗ ПЕЧАТИ");

int lineWidth(const ShtrihDevice& device);
QString centred(const QString& text, int width);
// Text on the left, value on the right, padded to the width (never cut).
QString columns(const QString& left, const QString& right, int width);
// "=150" / "=12,5": amounts as the system formats them.
QString amount(Money value);

QString paymentName(int paymentType); // 1-16
QString taxSystemName(int taxType);   // one bit of the tax-system mask
QString tagName(int tagNumber);

// Heading of a document: user name, address, INN, then the title centred.
QStringList header(const ShtrihDevice& device, const QString& title);
// Closing lines of a document: operator, shift, fiscal document number (fiscal documents
// only), date and time, device and fiscal storage numbers, then the cut line.
QStringList footer(const ShtrihDevice& device, int operatorNumber, bool fiscal = true);

} // namespace tape
} // namespace shtrih_emu
