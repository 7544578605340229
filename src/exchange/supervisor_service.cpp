/*
 * Runs one supervisor-window service action on a Shtrih-M registrar chosen by its number.
 * Run_desk_service calls runService, which checks in turn for the driver, the registrar record
 * and, for a copy or a cash in or out, the chosen cashier. It then prepares the registrar for a
 * document (printing actions only), selects it, sets the password and lets callDriver issue the
 * one driver call. The registrar's result code and description are only logged. Missing
 * prerequisites, a failed selection or an exception produce deskFailure; otherwise the outcome is
 * empty.
 */
#include "exchange/supervisor_service.h"

#include "db/cashier_guard.h"
#include "db/pos_record.h"
#include "fiscal/document_readiness.h"
#include "fiscal/driver_error.h"
#include "fiscal/registrar_connection.h"

namespace {

// The actions that print: a document another path left open goes first (they sign nothing, so
// an undecided journal entry does not hold them back).
bool prints(DeskService service) {
    // Status, ContinuePrint and CancelReceipt skip prepareForDocument; every other value, listed
    // or not, counts as printing.
    switch (service) {
    case DeskService::Status:
    case DeskService::ContinuePrint:
    case DeskService::CancelReceipt:
        return false;
    default:
        return true;
    }
}

// Only these three actions run under the chosen cashier's password; every other action keeps the
// admin password.
bool needsCashier(DeskService service) {
    return service == DeskService::RepeatDocument || service == DeskService::CashIn ||
           service == DeskService::CashOut;
}

// The driver call of the action, with the password already set; returns its result code.
int callDriver(ServerContext& ctx, ShtrihDriver& drv, DeskService service, Money amount) {
    // p is the driver's own property set, so the Summ written below is what the cash call reads.
    auto& p = drv.props();
    switch (service) {
    case DeskService::XReport:
        return drv.PrintReportWithoutCleaning();
    case DeskService::DepartmentReport:
        return drv.PrintDepartmentReport();
    case DeskService::CashierReport:
        return drv.PrintCashierReport();
    case DeskService::WareReport:
        return drv.PrintWareReport();
    case DeskService::Status: {
        drv.Beep();
        const int code = drv.GetECRStatus();
        // After a failed query the property set still holds an earlier device's mode.
        if (code == 0) {
            ctx.logLine("Режим: " + QString::number(p.ECRMode));
            ctx.logLine(p.ECRModeDescription.trimmed());
        }
        return code;
    }
    case DeskService::ContinuePrint:
        return drv.ContinuePrint();
    case DeskService::CancelReceipt:
        return drv.SysAdminCancelCheck();
    case DeskService::RepeatDocument:
        return drv.RepeatDocument();
    case DeskService::CashIn:
    case DeskService::CashOut:
        // Clears every Summ slot before putting the amount into the first, so a sum left in
        // another slot by an earlier call cannot join this operation; amount 500 gives Summ =
        // {500, 0, 0, …}.
        p.Summ.fill(Money());
        p.Summ[0] = amount;
        return service == DeskService::CashIn ? drv.CashIncome() : drv.CashOutcome();
    }
    // Reached only for a value outside the listed cases; -1 is then logged as the result.
    return -1;
}

DeskOutcome runService(ServerContext& ctx, DeskService service, int num, int cashier,
                       Money amount) {
    const QString action = deskServiceCaption(service);
    if (!ctx.shtrih) {
        return deskFailure(ctx, action, QStringLiteral("Не зарегистрирован драйвер Штрих-М"));
    }
    const std::optional<PosRecord> pos = findPos(ctx.sql(), num);
    if (!pos) {
        return deskFailure(ctx, action, "Не нашли соотвествующую кассу - №" + QString::number(num));
    }
    int password = ctx.adminPassword();
    if (needsCashier(service)) {
        // cashier 0 skips the lookup. A nn with no cashier record also yields nullopt, so both
        // cases fail as no cashier chosen.
        const std::optional<CashierRecord> c =
            cashier != 0 ? findCashier(ctx.sql(), cashier) : std::nullopt;
        if (!c) {
            return deskFailure(ctx, action, QStringLiteral("Не выбран кассир"));
        }
        password = c->password;
    }
    ShtrihDriver& drv = *ctx.shtrih;
    try {
        // Runs before selection and before the password is written, so the action's password below
        // is what the driver holds for its call, whatever this step left.
        if (prints(service)) {
            prepareForDocument(ctx, *pos, DocumentUse::Service);
        }
        QString error;
        if (!selectRegistrarChecked(ctx, *pos, &error)) {
            return deskFailure(ctx, action, error);
        }
        // Set after selection, so the driver call uses the admin or cashier password chosen above.
        drv.props().password = password;
        const int code = callDriver(ctx, drv, service, amount);
        // Read even when code is 0, so the log line always carries this call's description next to
        // its code.
        drv.ReadErrorDescription();
        ctx.logLine(action + ". Результат - " + QString::number(code) + " - " +
                    drv.props().ErrorDescription.trimmed());
    } catch (const DriverError& e) {
        return deskFailure(ctx, action, e.message());
    }
    // A nonzero registrar code still ends here with the default outcome; only the log records it.
    return DeskOutcome{};
}

} // namespace

// The caption also prefixes every result and failure line the action logs.
QString deskServiceCaption(DeskService service) {
    switch (service) {
    case DeskService::XReport:
        return QStringLiteral("Снять X-отчёт");
    case DeskService::DepartmentReport:
        return QStringLiteral("Снять отчёт по секциям");
    case DeskService::CashierReport:
        return QStringLiteral("Снять отчёт по кассирам");
    case DeskService::WareReport:
        return QStringLiteral("Снять отчёт по товарам");
    case DeskService::Status:
        return QStringLiteral("Состояние ККТ");
    case DeskService::ContinuePrint:
        return QStringLiteral("Продолжить печать");
    case DeskService::CancelReceipt:
        return QStringLiteral("Аннулировать чек");
    case DeskService::RepeatDocument:
        return QStringLiteral("Копия чека");
    case DeskService::CashIn:
        return QStringLiteral("Внесение в кассу");
    case DeskService::CashOut:
        return QStringLiteral("Изъятие из кассы");
    }
    // Only a value outside the listed cases gets this empty caption.
    return {};
}

DeskOutcome Run_desk_service(ServerContext& ctx, DeskService service, int num, int cashier,
                             Money amount) {
    // Any std::exception that runService lets through becomes a failure under the action's
    // caption, which is what keeps the function from throwing.
    try {
        return runService(ctx, service, num, cashier, amount);
    } catch (const std::exception& e) {
        return deskFailure(ctx, deskServiceCaption(service), QString::fromUtf8(e.what()));
    }
}
