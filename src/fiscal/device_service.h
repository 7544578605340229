#pragma once

#include "fiscal/server_context.h"

#include <QString>
#include <QStringList>

// The service menu of the device list ("Обслуживание") and its hidden "Заполнить", for the
// Shtrih-M registrar with logical number num. Each runs as one engine job (work thread only);
// the physical pauses of 3 and 5 seconds are waits inside the job, scaled like every wait.
// Each logs its outcome; driver exceptions propagate to the job's caller.

// "&X - отчёт": registrar selection without its log line, PrintReportWithoutCleaning with the
// administrator password. "Выполнен X-отчёт. …" or "Не смогли снять X-отчёт. …".
void printXReportFromList(ServerContext& ctx, int num);
// "Продолжить печать": registrar selection, ContinuePrint with the administrator password.
void continuePrintFromList(ServerContext& ctx, int num);
// "Аннулировать": for a registrar that Connect_Shtrih opens only (else nothing): Connect_Shtrih,
// SysAdminCancelCheck, Disconnect. False when nothing was tried.
bool cancelReceiptFromList(ServerContext& ctx, int num);
// "Свойства": for a registrar that Connect_Shtrih opens only: Connect_Shtrih, ShowProperties,
// Disconnect.
// False when nothing was tried.
bool showDriverProperties(ServerContext& ctx, int num);

// "Заполнить": one registrar record per logical device of the Shtrih-M driver, named after the
// device, with its parameters read as start-up reads them (readShtrihParams). A device whose
// number is taken by a record already in the list is left out (logged), so nothing stored is
// overwritten. Returns the warnings for message boxes, in order.
QStringList fillDeviceList(ServerContext& ctx);
