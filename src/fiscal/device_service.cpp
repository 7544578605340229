/*
 * Carries out service commands started from the registrar list: an X report, continue printing,
 * cancelling a receipt, showing driver properties, and filling the list from the driver's logical
 * devices. Each command looks up the POS record by number to get its name, selects or connects the
 * registrar, and sets the admin password just before the driver call. After a command that prints,
 * it waits through device_idle until the device reports it has finished. Commands that connect
 * also disconnect at the end.
 */
#include "fiscal/device_service.h"

#include "common/clock.h"
#include "common/number_format.h"
#include "db/pos_record.h"
#include "fiscal/device_idle_wait.h"
#include "fiscal/document_readiness.h"
#include "fiscal/registrar_connection.h"

namespace {

// Upper bounds for the settle waits, in milliseconds. A wait ends early once the device reports it
// is done, and the bound is scaled by the wait settings.
constexpr int kReportPauseMs = 5000;
constexpr int kConnectPauseMs = 3000;

QString registrarName(ServerContext& ctx, int num) {
    const auto pos = findPos(ctx.sql(), num);
    // With no record for num the name is empty, and log lines end without a registrar name.
    return pos ? pos->NaimLogical : QString();
}

bool opensByConnect(ServerContext& ctx, int num) {
    const auto pos = findPos(ctx.sql(), num);
    return pos && opensWithConnect(*pos);
}

QString now() {
    const QDateTime at = nowLocal();
    return fmt::formatDate(at.date()) + QStringLiteral(" - ") + fmt::formatTime(at.time());
}

} // namespace

void printXReportFromList(ServerContext& ctx, int num) {
    const QString name = registrarName(ctx, num);
    if (const auto pos = findPos(ctx.sql(), num)) {
        // Preparation runs only when a record exists, but selection is tried either way.
        prepareForDocument(ctx, *pos, DocumentUse::Service);
    }
    if (!selectRegistrarQuietly(ctx, num)) {
        ctx.logLine(QStringLiteral("Не смогли снять X-отчёт. ") + name);
        return;
    }
    ctx.shtrih->props().password = ctx.adminPassword();
    if (ctx.shtrih->PrintReportWithoutCleaning() != 0) {
        ctx.logLine(QStringLiteral("Не смогли снять X-отчёт. ") + name + QStringLiteral(" - ") +
                    ctx.shtrih->props().ErrorDescription);
        return;
    }
    ctx.logLine(QStringLiteral("Выполнен X-отчёт. ") + name + QStringLiteral(" - ") + now());
    // The settle wait follows only a successful report; a failure returns straight after its log
    // line.
    device_idle::settleShtrih(*ctx.shtrih, ctx.adminPassword(), kReportPauseMs);
}

void continuePrintFromList(ServerContext& ctx, int num) {
    const QString failed =
        QStringLiteral("Не смогли выполнить команду продолжить печать на ФР - ") +
        registrarName(ctx, num);
    if (!selectRegistrarQuietly(ctx, num)) {
        ctx.logLine(failed);
        return;
    }
    ctx.shtrih->props().password = ctx.adminPassword();
    if (ctx.shtrih->ContinuePrint() != 0) {
        ctx.logLine(failed);
        return;
    }
    device_idle::settleShtrih(*ctx.shtrih, ctx.adminPassword(), kReportPauseMs);
}

bool cancelReceiptFromList(ServerContext& ctx, int num) {
    // false means nothing was tried here: there is no driver, or the record does not open by
    // connect.
    if (!ctx.shtrih || !opensByConnect(ctx, num)) {
        return false;
    }
    ShtrihDriver& drv = *ctx.shtrih;
    bool connected = false;
    // The settle wait and Disconnect still run after a failed connect; only the cancel command is
    // skipped.
    Connect_Shtrih(ctx, num, &connected);
    // The receipt to cancel is open: done printing is all the device can say.
    device_idle::settleShtrih(drv, ctx.adminPassword(), kConnectPauseMs,
                              device_idle::Done::PrinterIdle);
    drv.props().password = ctx.adminPassword();
    // Because of the short circuit, SysAdminCancelCheck is never sent when the connect failed.
    if (!connected || drv.SysAdminCancelCheck() != 0) {
        ctx.logLine(QStringLiteral("Не смогли отменить чек.На ФР - ") + registrarName(ctx, num));
    } else {
        // After a successful cancel, the wait uses the default DocumentClosed, so the device must
        // also be back in a working mode.
        device_idle::settleShtrih(drv, ctx.adminPassword(), kConnectPauseMs);
    }
    drv.Disconnect();
    // true even when the cancel failed, because that failure has already been logged.
    return true;
}

bool showDriverProperties(ServerContext& ctx, int num) {
    if (!ctx.shtrih || !opensByConnect(ctx, num)) {
        return false;
    }
    ShtrihDriver& drv = *ctx.shtrih;
    Connect_Shtrih(ctx, num);
    device_idle::settleShtrih(drv, ctx.adminPassword(), kConnectPauseMs,
                              device_idle::Done::PrinterIdle);
    drv.props().password = ctx.adminPassword();
    drv.ShowProperties();
    drv.Disconnect();
    return true;
}

QStringList fillDeviceList(ServerContext& ctx) {
    QStringList warnings;
    if (!ctx.shtrih) {
        warnings << QStringLiteral("Ошибка. Не зарегистрирован драйвер Штрих-М");
        return warnings;
    }
    ShtrihDriver& drv = *ctx.shtrih;
    auto& p = drv.props();
    drv.GetCountLD();
    const int count = p.LDCount;
    for (int ld = 1; ld <= count; ++ld) {
        // The logical device number becomes the POS number, so a device whose number already has a
        // record is left out.
        if (findPos(ctx.sql(), ld)) {
            ctx.logLine(QStringLiteral("Касса № %1 уже есть в списке касс, не добавляем").arg(ld));
            continue;
        }
        p.LDNumber = ld;
        // Both making the device active and reading its parameters must succeed, or no record is
        // created.
        if (drv.SetActiveLD() != 0 || drv.GetParamLD() != 0) {
            ctx.logLine(QStringLiteral("Логическое устройство №%1 недоступно").arg(ld));
            continue;
        }
        PosRecord pos;
        pos.num = ld;
        pos.NaimLogical = p.LDName;
        pos.FormatCheck = 1;
        pos.type_pos = 1;
        // A logical device without a record of its own is the driver's emulator.
        pos.emulated = true;
        p.password = ctx.adminPassword();
        ShtrihParamsGaps gaps;
        // Each gap adds its warning once per device, so several devices with the same gap repeat
        // the same warning.
        readShtrihParams(ctx, pos, &gaps);
        if (gaps.inn) {
            warnings << QStringLiteral(
                "Внимание!!! Не удаётся определить ИНН кассы. Зарегистрируйте DrvFr.dll");
        }
        if (gaps.table) {
            warnings << QStringLiteral(
                "Внимание!!! Не удаётся прочитать параметры кассы. Зарегистрируйте DrvFr.dll");
        }
        if (gaps.serial) {
            warnings << QStringLiteral("Внимание!!! Не удаётся определить номер производителя "
                                       "кассы. Зарегистрируйте DrvFr.dll");
        }
        drv.Beep();
        // A failed save is only logged; the warnings gathered for this device are still returned.
        if (!savePos(ctx.sql(), pos)) {
            ctx.logLine(QStringLiteral("Не удалось записать кассу № %1").arg(ld));
        }
    }
    return warnings;
}
