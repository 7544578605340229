#pragma once

#include "db/pos_record.h"
#include "exchange/check_job.h"
#include "fiscal/server_context.h"

#include <QStringList>

// The start of every receipt's print: "Пробиваем чек на кассе № N" and "Количество позиций в
// чеке - n", then the registrar with that number; none, with "Не нашли соотвествующую кассу -
// №N", when the list has no such registrar.
std::optional<PosRecord> receiptRegistrar(ServerContext& ctx, int num, qsizetype goodsCount);

// Looks up the registrar the receipt names and prints it with the operation of its make.
// 0: printed; otherwise the printing's result (a registrar code, or -1).
int Print_check(ServerContext& ctx, CheckJob& job);

// Processes the receipt files found by the scan, one file at a time: print, answer with a
// result file, archive on success. Jobs that wait run between two files.
void Run_check_files(ServerContext& ctx, const QStringList& ListCheckFiles);
