#pragma once

#include "fiscal/emulator/atol_device_state.h"

#include <QDateTime>
#include <QString>

// The text an emulated ATOL registrar prints for each document, as it goes onto the paper
// tape. Each text ends with a newline.
namespace atol_tape {

QString shiftOpened(const AtolDeviceState& state, const QString& cashier, const QDateTime& now);
// A closed receipt; the state's counters already carry its numbers.
QString receipt(const AtolDeviceState& state, const AtolReceipt& receipt, Money change,
                const QDateTime& now);
QString receiptCancelled(const AtolDeviceState& state, const AtolReceipt& receipt,
                         const QDateTime& now);
// The Z report (closing) or the X report, from the shift totals before they are cleared.
QString shiftReport(const AtolDeviceState& state, bool closing, const QString& cashier,
                    const QDateTime& now);

QString receiptTypeCaption(int type);
QString paymentTypeCaption(int type);
QString taxTypeCaption(int type);

} // namespace atol_tape
