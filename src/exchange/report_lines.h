#pragma once

#include "exchange/work_grid.h"

#include <QByteArray>

// The lines of a report file "rep_*.txt" in reportGrid: field N of a line in column N - 1.
inline constexpr int kReportKindColumn = 0;
inline constexpr int kReportRegistrarColumn = 1;
inline constexpr int kReportShiftColumn = 2;
inline constexpr int kReportDateColumn = 3;
inline constexpr int kReportColumns = 4;

// Reads the content in the encoding its byte-order mark names, else Windows-1251, and puts its
// lines into reportGrid, one row per line, four columns whatever a line holds (fields past the
// fourth are not used). Returns the number of lines.
int fillReportTable(const QByteArray& content, WorkGrid& reportGrid);
