#pragma once

#include "fiscal/server_context.h"

#include <QByteArray>
#include <QStringList>

// Report files ("rep_*.txt"): one report request per line, fields cut at "|":
//   1 kind: "Z", "X" or "TAX" (exactly; anything else does nothing beyond its log line)
//   2 the registrar's logical number
//   3 TAX: the shift number;  4 TAX: the first date counted (a short date)
// A file is read in the encoding its byte-order mark names, else Windows-1251. Report files
// are neither answered nor archived: they are deleted once their lines have run.

// Processes the report files the scan found, in list order: a file's lines run, in order,
// before the next file is read; jobs that wait run between two files. At the end every file
// that was read is deleted. Each line's failure is logged and the batch goes on.
//
// Every line runs at most once. The journal of report files (db/report_file_journal.h)
// records how far each file got: a file that could not be deleted never runs again, and after
// the process died in the middle of a file the lines that had not begun run at the next scan.
// The line that was at work then is not run again, unless it was a Z report that the print
// journal shows never took place.
void Run_report_files(ServerContext& ctx, const QStringList& ListReportFiles);

// How the journal of report files names a file at path with that content: its content hash
// and modification time (a sender writing the file again makes a new one).
QString reportFileIdentity(const QByteArray& content, const QString& path);

// How the print journal names the Z report that line `row` (from 0) of the report file with
// journal entry `fileEntry` asked for (Entry::hash of the Z report's entry).
QString reportLineOrigin(qint64 fileEntry, int row);
