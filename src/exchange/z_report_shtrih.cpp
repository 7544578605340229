// The Z report on a Shtrih-M registrar.

#include "exchange/z_report.h"

#include "exchange/report_registrar.h"
#include "fiscal/driver_error.h"
#include "fiscal/shtrih_fiscal_storage.h"

namespace {

struct CashRegister {
    int number;
    std::optional<Money> ShiftReportRow::*field;
};

// Per shift, cleared by the report: cash and card (payment type 4) sums of sales, buys and
// sale returns.
constexpr CashRegister kCashRegisters[] = {
    {193, &ShiftReportRow::Summ_prih_nal},      {205, &ShiftReportRow::Summ_prih_bn},
    {194, &ShiftReportRow::Summ_rash_nal},      {206, &ShiftReportRow::Summ_rash_bn},
    {195, &ShiftReportRow::Summ_vozv_prih_nal}, {207, &ShiftReportRow::Summ_vozv_prih_bn},
};

struct OperationRegister {
    int number;
    std::optional<qint64> ShiftReportRow::*field;
};

// Receipts of the shift: sales, buys, sale returns.
constexpr OperationRegister kOperationRegisters[] = {
    {144, &ShiftReportRow::Kol_check_prih},
    {145, &ShiftReportRow::Kol_check_rash},
    {146, &ShiftReportRow::Kol_check_vozv_prih},
};

QString failure(ShtrihDriver& drv, const QString& what, int code) {
    drv.ReadErrorDescription();
    return what + " - " + QString::number(code) + " " + drv.props().ErrorDescription.trimmed();
}

// The shift's number and counters, read while the shift is still open. A query the registrar
// does not answer leaves an earlier answer in the property set, and the report would then
// clear the real counters unseen: false with *error, and no report.
bool readCounters(ServerContext& ctx, ShtrihDriver& drv, ShiftReportRow& row, QString* error) {
    auto& p = drv.props();
    const int admin = ctx.adminPassword();
    p.password = admin;
    int code = drv.FNGetCurrentSessionParams();
    if (code == 0) {
        code = drv.GetECRStatus();
    }
    if (code != 0) {
        *error = failure(drv, "Не прочитан номер смены", code);
        return false;
    }
    // GetECRStatus gives the number of the last closed shift.
    row.NumSession = p.SessionNumber + 1;
    for (const CashRegister& reg : kCashRegisters) {
        p.RegisterNumber = reg.number;
        p.password = admin;
        code = drv.GetCashReg();
        if (code != 0) {
            *error =
                failure(drv, "Не прочитан денежный регистр " + QString::number(reg.number), code);
            return false;
        }
        row.*reg.field = p.ContentsOfCashRegister;
    }
    for (const OperationRegister& reg : kOperationRegisters) {
        p.RegisterNumber = reg.number;
        p.password = admin;
        code = drv.GetOperationReg();
        if (code != 0) {
            *error = failure(drv, "Не прочитан операционный регистр " + QString::number(reg.number),
                             code);
            return false;
        }
        row.*reg.field = p.ContentsOfOperationRegister;
    }
    return true;
}

// The close itself; a driver error counts as a failed close with its text in *raised.
int closeShift(ShtrihDriver& drv, int adminPassword, QString* raised) {
    try {
        drv.props().password = adminPassword;
        return drv.PrintReportWithCleaning();
    } catch (const DriverError& e) {
        *raised = e.message();
        return -1;
    }
}

void runZReport(ServerContext& ctx, ShtrihDriver& drv, const PosRecord& pos,
                const ZReportOrigin& origin, const FiscalStorageStatus& before) {
    const int admin = ctx.adminPassword();
    drv.GetParamLD();
    ShiftReportRow row = beginShiftReport(pos);
    QString error;
    if (!readCounters(ctx, drv, row, &error)) {
        ctx.logLine(shiftNotClosedLine(pos));
        ctx.logLine("Ошибка - " + error);
        return;
    }

    ShtrihFiscalStorage storage(drv, admin);
    const std::optional<journal::Entry> entry =
        openZReportEntry(ctx, pos, row, before.serial, before.lastDocument, origin);
    if (!entry) {
        return;
    }

    QString raised;
    const int code = closeShift(drv, admin, &raised);
    if (raised.isEmpty()) {
        ctx.logLine("Результат Z-отчёта - " + QString::number(code));
    }
    if (code == 0) {
        recordClosedZReport(ctx, pos, *entry, row, storage);
        return;
    }
    if (raised.isEmpty()) {
        drv.ReadErrorDescription();
        ctx.logLine("Ошибка - " + drv.props().ErrorDescription.trimmed());
    } else {
        ctx.logLine(shiftNotClosedLine(pos));
        ctx.logLine("Ошибка - " + raised);
    }
    // A failed close proves nothing: the link may have dropped after the registrar closed the
    // shift. Only its fiscal storage can tell.
    settleZReport(ctx, pos, *entry, row, storage);
}

} // namespace

void zReportShtrih(ServerContext& ctx, const PosRecord& pos, const ZReportOrigin& origin,
                   const FiscalStorageStatus& before) {
    runOnShtrihRegistrar(
        ctx, pos, [&](ShtrihDriver& drv) { runZReport(ctx, drv, pos, origin, before); },
        [&](const QString& error) {
            ctx.logLine(shiftNotClosedLine(pos));
            if (!error.isEmpty()) {
                ctx.logLine("Ошибка - " + error);
            }
        });
}
