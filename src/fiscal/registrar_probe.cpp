/*
 * Reads a registrar's state into a RegistrarReading, picking the reader by the record's type_pos:
 * 1 goes to readShtrih, 2 to readAtol, any other value gives only an error text. Each reader first
 * checks that its driver object exists, reaches the device through a quiet helper and sets
 * reachable, then runs a fixed series of status queries. A query that returns a nonzero code fills
 * none of its fields, so a partial reading is normal. A DriverError thrown by any call ends the
 * series with its message in error, and the device is disconnected or closed when the series ends
 * or throws.
 */
#include "fiscal/registrar_probe.h"

#include "fiscal/driver_error.h"
#include "fiscal/registrar_connection.h"

namespace {

using Paper = RegistrarReading::Paper;

// Shtrih-M sub-modes: 1 paper out while idle, 2 paper ran out while printing, 3 paper loaded
// after that and the device waits for ContinuePrint.
Paper shtrihPaper(int subMode) {
    // Example: sub-mode 2 gives Out, 3 gives WaitingContinue, and 0 or any code not listed gives
    // Present.
    switch (subMode) {
    case 1:
    case 2:
        return Paper::Out;
    case 3:
        return Paper::WaitingContinue;
    default:
        return Paper::Present;
    }
}

void readShtrih(ServerContext& ctx, const PosRecord& pos, RegistrarReading& r) {
    if (!ctx.shtrih) {
        r.error = QStringLiteral("Не зарегистрирован драйвер Штрих-М");
        return;
    }
    // Only records that opensWithConnect accepts are asked; others get an error and reachable
    // stays false.
    if (!opensWithConnect(pos)) {
        r.error = QStringLiteral("Касса Штрих-М открывается только через COM-порт");
        return;
    }
    ShtrihDriver& drv = *ctx.shtrih;
    auto& p = drv.props();
    // The password is read from the database once, then assigned before every query, so no query
    // depends on what the previous call left in the shared property set.
    const int admin = ctx.adminPassword();
    try {
        if (!reachShtrihQuietly(ctx, pos, &r.error)) {
            return;
        }
        r.reachable = true;

        // Each output is read only after the call that writes it succeeded: a failed call
        // leaves another device's values in the shared property set.
        QDateTime deviceNow;
        p.password = admin;
        // A failed status call leaves its text in error even though reachable is already true, and
        // deviceNow stays invalid, so shiftAgeSecs is then never set.
        if (const int rc = drv.GetECRStatus(); rc == 0) {
            r.mode = p.ECRMode;
            r.subMode = p.ECRAdvancedMode;
            r.modeText = p.ECRModeDescription.trimmed();
            r.paper = shtrihPaper(p.ECRAdvancedMode);
            deviceNow = QDateTime(p.ECRDate, p.ECRTime);
        } else {
            r.error = shtrihFailureText(drv, rc);
        }

        p.password = admin;
        if (drv.FNGetCurrentSessionParams() == 0) {
            // The shift counts as open exactly when SessionOpenedAt is valid; when closed,
            // receiptsInShift is 0 and the opening time and age stay unset.
            const bool open = p.SessionOpenedAt.isValid();
            r.shiftOpen = open;
            r.shiftNumber = p.SessionNumber;
            r.receiptsInShift = open ? p.ReceiptNumber : 0;
            if (open) {
                r.shiftOpenedAt = p.SessionOpenedAt;
                if (deviceNow.isValid()) {
                    // Example: opened at 08:00 and device clock 14:30 on the same day gives 23400
                    // seconds.
                    r.shiftAgeSecs = p.SessionOpenedAt.secsTo(deviceNow);
                }
            }
        }

        p.password = admin;
        if (drv.FNGetExpirationTime() == 0) {
            r.fnExpiry = p.Date;
        }
    } catch (const DriverError& e) {
        r.error = e.message();
    }
    drv.Disconnect();
}

void readAtol(ServerContext& ctx, const PosRecord& pos, RegistrarReading& r) {
    if (!ctx.atol) {
        r.error = QStringLiteral("Не зарегистрирован драйвер Атол 10.х");
        return;
    }
    AtolDriver& drv = *ctx.atol;
    // Resolves a library constant name to its integer through the driver on each use.
    auto constant = [&](const char* name) {
        return drv.constant(QString::fromLatin1(name)).toInt();
    };
    try {
        if (!reachAtolQuietly(drv, pos, &r.error)) {
            return;
        }
        r.reachable = true;
        const int dataType = constant("LIBFPTR_PARAM_DATA_TYPE");
        const int dateTime = constant("LIBFPTR_PARAM_DATE_TIME");

        QDateTime deviceNow;
        drv.setParam(dataType, constant("LIBFPTR_DT_STATUS"));
        if (drv.queryData() == 0) {
            const int state = drv.getParamInt(constant("LIBFPTR_PARAM_SHIFT_STATE"));
            // Any state but closed counts as open, so an expired shift is open here and told apart
            // only by modeText.
            r.shiftOpen = state != constant("LIBFPTR_SS_CLOSED");
            r.shiftNumber = drv.getParamInt(constant("LIBFPTR_PARAM_SHIFT_NUMBER"));
            r.receiptsInShift =
                *r.shiftOpen ? drv.getParamInt(constant("LIBFPTR_PARAM_RECEIPT_NUMBER")) : 0;
            r.paper = drv.getParamBool(constant("LIBFPTR_PARAM_RECEIPT_PAPER_PRESENT"))
                          ? Paper::Present
                          : Paper::Out;
            // The text ladder: closed, otherwise expired, otherwise open.
            r.modeText = !*r.shiftOpen ? QStringLiteral("Смена закрыта")
                         : state == constant("LIBFPTR_SS_EXPIRED")
                             ? QStringLiteral("Смена истекла")
                             : QStringLiteral("Смена открыта");
            // The device clock comes as ISO text with milliseconds; text that does not parse
            // leaves deviceNow invalid and the age unset.
            deviceNow = QDateTime::fromString(drv.getParamString(dateTime), Qt::ISODateWithMs);
        }
        // value_or(false) skips this query both when the shift is closed and when the status query
        // failed and left shiftOpen unset.
        if (r.shiftOpen.value_or(false)) {
            drv.setParam(dataType, constant("LIBFPTR_DT_SHIFT_STATE"));
            if (drv.queryData() == 0) {
                // The device says when the open shift runs out: 24 hours after it began.
                const QDateTime expires =
                    QDateTime::fromString(drv.getParamString(dateTime), Qt::ISODateWithMs);
                if (expires.isValid()) {
                    // The opening time is derived as one day before expiry. Example: expiry 10:00
                    // tomorrow gives opened 10:00 today; with the device clock at 16:00 today the
                    // age is 21600 seconds.
                    r.shiftOpenedAt = expires.addDays(-1);
                    if (deviceNow.isValid()) {
                        r.shiftAgeSecs = r.shiftOpenedAt.secsTo(deviceNow);
                    }
                }
            }
        }
    } catch (const DriverError& e) {
        r.error = e.message();
    }
    drv.close();
}

} // namespace

RegistrarReading readRegistrar(ServerContext& ctx, const PosRecord& pos) {
    RegistrarReading reading;
    if (pos.type_pos == 1) {
        readShtrih(ctx, pos, reading);
    } else if (pos.type_pos == 2) {
        readAtol(ctx, pos, reading);
    } else {
        // The unknown type number is put into the message.
        reading.error = QStringLiteral("Неизвестный производитель кассы - %1").arg(pos.type_pos);
    }
    return reading;
}
