#pragma once

#include "db/pos_record.h"
#include "exchange/check_job.h"
#include "fiscal/server_context.h"

#include <QStringList>
#include <optional>

// The start of every receipt's print: "Пробиваем чек на кассе № N" and "Количество позиций в
// чеке - n", then the registrar with that number; none, with "Не нашли соотвествующую кассу -
// №N", when the list has no such registrar.
std::optional<PosRecord> receiptRegistrar(ServerContext& ctx, int num, qsizetype goodsCount);

// Looks up the registrar the receipt names and prints it with the operation of its make.
// 0: printed; otherwise the printing's result (a registrar code, or -1).
int Print_check(ServerContext& ctx, CheckJob& job);

// Processes one receipt file: print, answer with a result file, archive on success. Its log
// lines stay together. With registrar given, a file that no longer names that registrar (its
// sender rewrote it since the scan) is left for the next scan.
void Run_check_file(ServerContext& ctx, const QString& name, std::optional<int> registrar);

// The name of receipt file name among the items of the registrar lanes.
QString checkFileItem(const QString& name);

// The registrar receipt file name names; 0 when it cannot be read or names none.
int checkFileRegistrar(ServerContext& ctx, const QString& name);

// The receipt files found by the scan, in order. With registrar lanes, each file goes to its
// registrar's lane (a file still in a lane's hands is left alone); otherwise, and for a file
// that names no registrar, one file at a time here, with jobs that wait run between two files.
void Run_check_files(ServerContext& ctx, const QStringList& ListCheckFiles);
