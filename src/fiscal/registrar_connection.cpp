/*
 * Brings Shtrih-M and ATOL registrars to a usable state through the shared driver objects in
 * ServerContext. Each Shtrih-M call works on the driver's property set: the code writes inputs
 * (password, LDNumber, port settings), calls the driver, then reads outputs (ECRMode,
 * ECRAdvancedMode, identity fields) that only describe the device after a successful call.
 * Connect_Shtrih opens a closed shift, reads the status again, waits for pending print work and
 * cancels an open document. The quiet and selection functions make a device current without
 * changing it. Start-up walks every POS record, connecting, reading parameters and disconnecting
 * each in turn.
 */
#include "fiscal/registrar_connection.h"

#include "common/icmp_echo.h"
#include "common/number_format.h"
#include "common/wait.h"
#include "db/pos_record.h"
#include "fiscal/driver_error.h"
#include "fiscal/wire/shtrih_link_settings.h"

namespace {

// Text for the registrar modes that Connect_Shtrih reports as not ready; any other mode gives an
// empty string, so the log line then shows empty quotes.
QString modeText(int mode) {
    switch (mode) {
    case 3:
        return "Открытая смена, 24 часа кончились";
    case 4:
        return "Закрытая смена";
    case 6:
        return "Ожидание подтверждения ввода даты";
    case 8:
        return "Открытый документ";
    case 9:
        return "Режим разрешения технологического обнуления";
    case 10:
        return "Тестовый прогон";
    default:
        return {};
    }
}

} // namespace

// The loop test uses the sub-mode from the last status read, so a printer already at 0 costs no
// poll. Each round checks the budget first, refreshes the status and stops once the work clears.
// With kPendingPrintPolls 20 it gives up after 20 status reads and up to 20 pauses of
// kPendingPrintPauseMs (as wait::sleepScaled scales them).
bool waitForPendingPrint(ServerContext& ctx, int num) {
    ShtrihDriver& drv = *ctx.shtrih;
    auto& p = drv.props();
    for (int poll = 0; p.ECRAdvancedMode != 0; ++poll) {
        if (poll >= kPendingPrintPolls) {
            ctx.logLine("Касса № " + QString::number(num) +
                        ". ФР не завершил печать документа, режим - " +
                        QString::number(p.ECRAdvancedMode));
            return false;
        }
        p.password = ctx.adminPassword();
        drv.GetECRStatus();
        if (p.ECRAdvancedMode == 0) {
            break;
        }
        // In mode 8 a DriverError from ContinuePrint reaches the caller. In any other mode a
        // refused ContinuePrint is answered with CancelCheck, and the loop polls again.
        if (p.ECRMode == 8) {
            drv.ContinuePrint();
        } else {
            try {
                drv.ContinuePrint();
            } catch (const DriverError&) {
                drv.CancelCheck();
            }
        }
        wait::sleepScaled(kPendingPrintPauseMs);
    }
    return true;
}

QString emulatedRegistrarLine(int num) {
    return "Касса № " + QString::number(num) + " - " + kEmulatedRegistrar;
}

bool opensWithConnect(const PosRecord& pos) {
    return pos.type_connect == 1 || shtrihLinkOf(pos).has_value();
}

// *connected is cleared first, so every early return reports that Connect was not reached.
bool Connect_Shtrih(ServerContext& ctx, int num, bool* connected) {
    if (connected) {
        *connected = false;
    }
    const auto pos = findPos(ctx.sql(), num);
    if (!pos || !ctx.shtrih) {
        return false;
    }
    ShtrihDriver& drv = *ctx.shtrih;
    auto& p = drv.props();
    // The record's own password when it is non-zero, otherwise the administrator's.
    p.password = pos->password != 0 ? pos->password : ctx.adminPassword();
    if (!opensWithConnect(*pos)) {
        return false;
    }
    p.comNumber = pos->COM_port;
    p.BaudRate = pos->COM_BAUDRATE;
    p.Timeout = pos->TimeOut;
    p.ProtocolType = 0;
    p.ConnectionType = 0;
    // The registrar records are the driver's logical devices: Connect reaches this record,
    // over the line it names when it is a device.
    p.LDNumber = num;
    // Beep runs whatever Connect returned.
    const int result = drv.Connect();
    drv.Beep();
    if (result != 0) {
        // Without a connection the mode in the property set is an earlier device's.
        drv.ReadErrorDescription();
        ctx.logLine("Касса № " + QString::number(num) + ". Нет связи с ФР - " +
                    QString::number(result) + " " + p.ErrorDescription.trimmed());
        return false;
    }
    if (connected) {
        *connected = true;
    }
    if (pos->emulated) {
        ctx.logLine(emulatedRegistrarLine(num));
    }

    if (p.ECRMode == 4) {
        ctx.logLine("Смена была закрыта. Открываем смену");
        p.password = ctx.adminPassword();
        drv.OpenSession();
        // OpenSession leaves the mode read before it in the property set: without a fresh
        // status the shift just opened would look closed, and the first receipt after every
        // Z report would be refused although the registrar is ready.
        p.password = ctx.adminPassword();
        drv.GetECRStatus();
    }
    if (!waitForPendingPrint(ctx, num)) {
        return false;
    }
    // Only modes 0 and 2 count as ready. Any other mode is logged by name, and an open document
    // (mode 8) is cancelled, yet the result is still false.
    if (p.ECRMode == 0 || p.ECRMode == 2) {
        return true;
    }
    ctx.logLine("Касса № " + QString::number(num) + ". В режиме -\"" + modeText(p.ECRMode) + "\"");
    if (p.ECRMode == 8) {
        drv.SysAdminCancelCheck();
    }
    return false;
}

QString shtrihFailureText(ShtrihDriver& drv, int code) {
    // ReadErrorDescription describes the last result, which is the failed call's.
    drv.ReadErrorDescription();
    return QStringLiteral("Нет связи с ФР - %1 %2")
        .arg(code)
        .arg(drv.props().ErrorDescription.trimmed());
}

// error must not be null: it is written on failure. The serial-port path sets the line parameters
// before Connect; every other connection type only selects the logical device.
bool reachShtrihQuietly(ServerContext& ctx, const PosRecord& pos, QString* error) {
    ShtrihDriver& drv = *ctx.shtrih;
    auto& p = drv.props();
    p.password = ctx.adminPassword();
    int code = 0;
    if (pos.type_connect == 1) {
        p.comNumber = pos.COM_port;
        p.BaudRate = pos.COM_BAUDRATE;
        p.Timeout = pos.TimeOut;
        p.ProtocolType = 0;
        p.ConnectionType = 0;
        p.LDNumber = pos.num;
        code = drv.Connect();
    } else {
        p.LDNumber = pos.num;
        code = drv.SetActiveLD();
    }
    if (code != 0) {
        *error = shtrihFailureText(drv, code);
        drv.Disconnect();
        return false;
    }
    p.password = ctx.adminPassword();
    return true;
}

void applyAtolConnectionSettings(AtolDriver& drv, const PosRecord& pos) {
    // Settings are named by driver constants looked up as text, staged one by one, then applied
    // together by applySingleSettings.
    auto text = [&](const char* name) { return drv.constant(QString(name)).toString(); };
    drv.setSingleSetting(text("LIBFPTR_SETTING_PORT"), text("LIBFPTR_PORT_TCPIP"));
    drv.setSingleSetting(text("LIBFPTR_SETTING_IPADDRESS"), pos.IPADDRESS);
    drv.setSingleSetting(text("LIBFPTR_SETTING_IPPORT"), QString::number(pos.IPPORT));
    drv.setSingleSetting(text("LIBFPTR_SETTING_MODEL"), text("LIBFPTR_MODEL_ATOL_AUTO"));
    drv.applySingleSettings();
}

// Only type_connect 3 (TCP/IP) is accepted; on any other value the driver is not touched.
bool reachAtolQuietly(AtolDriver& drv, const PosRecord& pos, QString* error) {
    if (pos.type_connect != 3) {
        *error = "Касса Атол открывается только по TCP/IP";
        return false;
    }
    applyAtolConnectionSettings(drv, pos);
    if (drv.open() != 0) {
        *error = "Нет связи с ФР - " + drv.errorDescription();
        drv.close();
        return false;
    }
    return true;
}

bool Connect_Atol(ServerContext& ctx, int num) {
    const auto pos = findPos(ctx.sql(), num);
    if (!pos || !ctx.atol) {
        return false;
    }
    if (pos->type_connect != 3) {
        return false;
    }
    try {
        // The echo probe's TTL is logged and shown to the user. A TTL of 0 ends the attempt before
        // any driver setting changes.
        const int ttl = icmpEchoTtl(pos->IPADDRESS.trimmed(), 100);
        const QString ping = "ping - " + QString::number(ttl);
        ctx.logLine(ping);
        ctx.notify(ping);
        if (ttl == 0) {
            return false;
        }
        AtolDriver& drv = *ctx.atol;
        applyAtolConnectionSettings(drv, *pos);
        if (drv.open() != 0) {
            // The driver reports a failed open by its result; treating it as open would
            // leave the receipt waiting on a device that never answers.
            ctx.logLine("Касса № " + QString::number(num) + ". Нет связи с ФР - " +
                        drv.errorDescription());
            return false;
        }
        drv.operatorLogin();
        drv.isOpened();
        drv.beep();
        if (pos->emulated) {
            ctx.logLine(emulatedRegistrarLine(num));
        }
        return true;
    } catch (const DriverError&) {
        return false;
    }
}

// Each identity read sits in its own try, so one failing read leaves the others to run. Its gap
// flag is set before the read and cleared only when that read yields a value.
bool readShtrihParams(ServerContext& ctx, PosRecord& pos, ShtrihParamsGaps* gaps) {
    ShtrihParamsGaps missing;
    ShtrihDriver& drv = *ctx.shtrih;
    auto& p = drv.props();
    if (drv.GetECRStatus() != 0) {
        if (gaps) {
            *gaps = {true, true, true};
        }
        return false;
    }
    missing.inn = true;
    try {
        if (const auto inn = fmt::parseInt64(p.INN)) {
            pos.INN = *inn;
            missing.inn = false;
        }
    } catch (const DriverError&) {
    }
    missing.table = true;
    try {
        drv.GetFieldStruct();
        p.password = ctx.adminPassword();
        bool all = true;
        // Row 1 of table 18: field 5 gives the tax type as an integer, field 7 the organisation
        // name, field 4 the fiscal storage number parsed from text. A field whose ReadTable fails
        // is skipped and marks the table gap.
        for (int field : {5, 7, 4}) {
            p.TableNumber = 18;
            p.RowNumber = 1;
            p.FieldNumber = field;
            if (drv.ReadTable() != 0) {
                all = false;
                continue;
            }
            if (field == 5) {
                pos.taxType = static_cast<int>(p.ValueOfFieldInteger);
            } else if (field == 7) {
                pos.Naim_Org = p.ValueOfFieldString;
            } else if (const auto fn = fmt::parseInt64(p.ValueOfFieldString)) {
                pos.FN = *fn;
            }
        }
        // noCheck is cleared once the loop ends without a driver error, even if some fields were
        // not read.
        pos.noCheck = false;
        missing.table = !all;
    } catch (const DriverError&) {
    }
    missing.serial = true;
    try {
        if (const auto serial = fmt::parseInt64(p.SerialNumber)) {
            pos.NumProizv = *serial;
            missing.serial = false;
        }
    } catch (const DriverError&) {
    }
    p.password = ctx.adminPassword();
    p.FontType = 1;
    if (drv.GetFontMetrics() == 0) {
        // Characters per line come from the font metrics, e.g. PrintWidth 576 / CharWidth 12 = 48.
        // A zero CharWidth keeps PrintWidth itself.
        pos.width_check = p.CharWidth != 0 ? p.PrintWidth / p.CharWidth : p.PrintWidth;
    }
    p.password = ctx.adminPassword();
    if (drv.FNGetExpirationTime() == 0) {
        pos.FNDATE = p.Date;
    }
    if (gaps) {
        *gaps = missing;
    }
    return true;
}

void Read_params_Shtrih(ServerContext& ctx, int num) {
    auto pos = findPos(ctx.sql(), num);
    if (!pos || !ctx.shtrih) {
        return;
    }
    // The POS row is saved only after the status query succeeded; partial reads are saved as far
    // as they went.
    if (!readShtrihParams(ctx, *pos)) {
        ctx.logLine("Касса № " + QString::number(num) +
                    ". Параметры не прочитаны: ФР не ответил на запрос состояния");
        return;
    }
    pos->NaimLogical = "Штрих-М";
    savePos(ctx.sql(), *pos);
}

bool selectRegistrarQuietly(ServerContext& ctx, int num) {
    if (!ctx.shtrih) {
        return false;
    }
    ShtrihDriver& drv = *ctx.shtrih;
    drv.props().LDNumber = num;
    if (drv.SetActiveLD() != 0) {
        return false;
    }
    drv.GetParamLD();
    return true;
}

// GetParamLD runs only once SetActiveLD succeeds, so the failure text always describes whichever
// of the two calls failed.
bool selectRegistrarChecked(ServerContext& ctx, const PosRecord& pos, QString* error) {
    ShtrihDriver& drv = *ctx.shtrih;
    drv.props().LDNumber = pos.num;
    int code = drv.SetActiveLD();
    if (code == 0) {
        code = drv.GetParamLD();
    }
    if (code != 0) {
        *error = shtrihFailureText(drv, code);
        return false;
    }
    ctx.logLine("Установили кассу текущей - " + pos.NaimLogical);
    drv.props().password = ctx.adminPassword();
    return true;
}

// type_pos 1 uses the Shtrih-M driver and type_pos 2 the ATOL one. A record whose driver is absent
// is passed over silently. Each Shtrih-M attempt ends with Disconnect, each ATOL attempt with
// close, so the next record starts from a released driver.
void connectRegistrarsAtStartup(ServerContext& ctx, std::optional<int> onlyNum) {
    for (const PosRecord& pos : loadAllPos(ctx.sql())) {
        if (onlyNum && pos.num != *onlyNum) {
            continue;
        }
        ctx.setStatus("Подключение ФР");
        try {
            if (pos.type_pos == 1 && ctx.shtrih) {
                ctx.setStatus("Подключение ФР - Штрих-М");
                bool connected = false;
                Connect_Shtrih(ctx, pos.num, &connected);
                if (connected) {
                    Read_params_Shtrih(ctx, pos.num);
                } else {
                    // The property set still holds another device's identity.
                    ctx.logLine("Касса № " + QString::number(pos.num) +
                                ". Параметры не прочитаны: нет связи с ФР");
                }
                ctx.shtrih->Disconnect();
            } else if (pos.type_pos == 2 && ctx.atol) {
                ctx.setStatus("Подключение ФР - Атол");
                Connect_Atol(ctx, pos.num);
                ctx.atol->close();
            }
        } catch (const std::exception& e) {
            // One faulty registrar must not keep the others and the server from coming up.
            ctx.logLine("Ошибка подключения кассы № " + QString::number(pos.num) + " - " +
                        QString::fromStdString(e.what()));
        }
    }
}
