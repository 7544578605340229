// The Z report on an ATOL registrar.

#include "exchange/z_report.h"

#include "fiscal/atol_fiscal_storage.h"
#include "fiscal/driver_error.h"
#include "fiscal/registrar_connection.h"

namespace {

// The driver's constants, read by name as the driver hands them out.
class AtolNames {
public:
    explicit AtolNames(const AtolDriver& drv)
        : m_drv(drv) {}
    int operator()(const char* name) const {
        return m_drv.constant(QString::fromLatin1(name)).toInt();
    }

private:
    const AtolDriver& m_drv;
};

struct PaymentSum {
    const char* receiptType;
    const char* paymentType;
    std::optional<Money> ShiftReportRow::*field;
};

constexpr PaymentSum kPaymentSums[] = {
    {"LIBFPTR_RT_SELL", "LIBFPTR_PT_CASH", &ShiftReportRow::Summ_prih_nal},
    {"LIBFPTR_RT_SELL", "LIBFPTR_PT_ELECTRONICALLY", &ShiftReportRow::Summ_prih_bn},
    {"LIBFPTR_RT_BUY", "LIBFPTR_PT_CASH", &ShiftReportRow::Summ_rash_nal},
    {"LIBFPTR_RT_BUY", "LIBFPTR_PT_ELECTRONICALLY", &ShiftReportRow::Summ_rash_bn},
    {"LIBFPTR_RT_SELL_RETURN", "LIBFPTR_PT_CASH", &ShiftReportRow::Summ_vozv_prih_nal},
    {"LIBFPTR_RT_SELL_RETURN", "LIBFPTR_PT_ELECTRONICALLY", &ShiftReportRow::Summ_vozv_prih_bn},
};

struct RegistrationsCount {
    const char* receiptType;
    std::optional<qint64> ShiftReportRow::*field;
};

constexpr RegistrationsCount kCounts[] = {
    {"LIBFPTR_RT_SELL", &ShiftReportRow::Kol_check_prih},
    {"LIBFPTR_RT_BUY", &ShiftReportRow::Kol_check_rash},
    {"LIBFPTR_RT_SELL_RETURN", &ShiftReportRow::Kol_check_vozv_prih},
};

// A query the registrar does not answer leaves the parameters of an earlier one: nothing is
// read from it, and the report is not run (it would clear the shift's totals unseen).
class QueryFailed : public std::runtime_error {
public:
    explicit QueryFailed(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

void query(AtolDriver& drv, const char* what) {
    if (drv.queryData() != 0) {
        throw QueryFailed(QString::fromLatin1(what) + " - " + drv.errorDescription());
    }
}

// Reads the shift's number and counters into row; true when the shift is open to be closed.
bool readFigures(AtolDriver& drv, ShiftReportRow& row) {
    const AtolNames c(drv);
    drv.setParam(c("LIBFPTR_PARAM_DATA_TYPE"), c("LIBFPTR_DT_STATUS"));
    query(drv, "LIBFPTR_DT_STATUS");
    row.NumSession = drv.getParamInt(c("LIBFPTR_PARAM_SHIFT_NUMBER"));

    for (const PaymentSum& sum : kPaymentSums) {
        drv.setParam(c("LIBFPTR_PARAM_DATA_TYPE"), c("LIBFPTR_DT_PAYMENT_SUM"));
        drv.setParam(c("LIBFPTR_PARAM_RECEIPT_TYPE"), c(sum.receiptType));
        drv.setParam(c("LIBFPTR_PARAM_PAYMENT_TYPE"), c(sum.paymentType));
        query(drv, "LIBFPTR_DT_PAYMENT_SUM");
        row.*sum.field = Money::fromDouble(drv.getParamDouble(c("LIBFPTR_PARAM_SUM")));
    }
    for (const RegistrationsCount& count : kCounts) {
        drv.setParam(c("LIBFPTR_PARAM_DATA_TYPE"), c("LIBFPTR_DT_REGISTRATIONS_COUNT"));
        drv.setParam(c("LIBFPTR_PARAM_RECEIPT_TYPE"), c(count.receiptType));
        query(drv, "LIBFPTR_DT_REGISTRATIONS_COUNT");
        row.*count.field = drv.getParamInt(c("LIBFPTR_PARAM_COUNT"));
    }

    drv.setParam(c("LIBFPTR_PARAM_DATA_TYPE"), c("LIBFPTR_DT_SHIFT_STATE"));
    query(drv, "LIBFPTR_DT_SHIFT_STATE");
    const int state = drv.getParamInt(c("LIBFPTR_PARAM_SHIFT_STATE"));
    // A shift past its 24 hours takes no receipts, but it is the one that most needs closing.
    return state == c("LIBFPTR_SS_OPENED") || state == c("LIBFPTR_SS_EXPIRED");
}

// The close itself; a driver error counts as a failed close with its text in *failure.
bool closeShift(AtolDriver& drv, QString* failure) {
    const AtolNames c(drv);
    try {
        drv.setParam(c("LIBFPTR_PARAM_REPORT_TYPE"), c("LIBFPTR_RT_CLOSE_SHIFT"));
        if (drv.report() == 0) {
            return true;
        }
        *failure = drv.errorDescription();
    } catch (const DriverError& e) {
        *failure = e.message();
    }
    return false;
}

void runZReport(ServerContext& ctx, const PosRecord& pos, const ZReportOrigin& origin,
                const FiscalStorageStatus& before) {
    AtolDriver& drv = *ctx.atol;
    ShiftReportRow row = beginShiftReport(pos);
    if (!readFigures(drv, row)) {
        return; // a closed shift: nothing to report, nothing recorded
    }
    AtolFiscalStorage storage(drv);
    const std::optional<journal::Entry> entry =
        openZReportEntry(ctx, pos, row, before.serial, before.lastDocument, origin);
    if (!entry) {
        return;
    }
    QString failure;
    if (closeShift(drv, &failure)) {
        recordClosedZReport(ctx, pos, *entry, row, storage);
        return;
    }
    ctx.logLine("Касса № " + QString::number(pos.num) + ". Z-отчёт не выполнен - " + failure +
                ". Проверим в ФН, закрыта ли смена");
    // A failed close proves nothing: the link may have dropped after the registrar closed the
    // shift. Only its fiscal storage can tell; until it can, the entry keeps the counters.
    settleZReport(ctx, pos, *entry, row, storage);
}

} // namespace

void zReportAtol(ServerContext& ctx, const PosRecord& pos, const ZReportOrigin& origin,
                 const FiscalStorageStatus& before) {
    if (!Connect_Atol(ctx, pos.num)) {
        return;
    }
    try {
        runZReport(ctx, pos, origin, before);
    } catch (const std::exception& e) {
        ctx.logLine("Касса № " + QString::number(pos.num) + ". Ошибка Z-отчёта - " +
                    QString::fromUtf8(e.what()) + ". Смена не закрыта");
    }
    try {
        ctx.atol->close();
    } catch (const DriverError&) {
        // The link is gone already.
    }
}
