#pragma once

#include "common/money.h"
#include "exchange/supervisor_outcome.h"
#include "fiscal/server_context.h"

#include <QString>

// The service actions of the supervisor window: reports, status, continue printing, cancel,
// receipt copy, cash in and out. Each runs as one engine job on a Shtrih-M registrar reached
// by registrar selection, whatever make its record names. Work thread only.

enum class DeskService {
    XReport,          // "Снять X-отчёт": PrintReportWithoutCleaning
    DepartmentReport, // "Снять отчёт по секциям": PrintDepartmentReport
    CashierReport,    // "Снять отчёт по кассирам": PrintCashierReport
    WareReport,       // "Снять отчёт по товарам": PrintWareReport
    Status,           // "Состояние ККТ": beep, GetECRStatus, the mode in the log
    ContinuePrint,    // "Продолжить печать": ContinuePrint
    CancelReceipt,    // "Аннулировать чек": SysAdminCancelCheck
    RepeatDocument,   // "Копия чека": RepeatDocument, under the cashier's password
    CashIn,  // "Внесение в кассу": CashIncome of summ1, under the cashier's password
    CashOut, // "Изъятие из кассы": CashOutcome of summ1, under the cashier's password
};

// The caption of the action's button, which its log lines carry.
QString deskServiceCaption(DeskService service);

// Runs the action on registrar num; cashier is the nn of the cashier chosen (0: none), amount
// the sum of a cash in or out. The registrar's result code is not acted upon, but logged as
// "<caption>. Результат - <code> - <description>". The action fails (Failed, with a log line
// naming it) when the driver is missing, the registrar or a needed cashier is unknown, the
// registrar cannot be selected or the driver raises an error. Never throws.
DeskOutcome Run_desk_service(ServerContext& ctx, DeskService service, int num, int cashier,
                             Money amount = Money());
