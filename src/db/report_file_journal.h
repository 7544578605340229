#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

// The journal of report files ("rep_*.txt") at work (table "reportFileJournal").
//
// A report file is deleted once its lines have run; until then its entry says how far it
// got. A file is named by its name and its identity (its content hash together with its
// modification time, so that a file the sender writes again is a new one). An entry:
//   running   linesBegun lines have begun to run; a line that had begun when the process
//             died is not begun again unless it is known to have done nothing
//   done      every line has run; the file is only waiting to be deleted
// The entry is removed together with the file. A file that cannot be deleted keeps its entry
// (done), so it never runs again.
//
// Each function works on the connection it is given and returns false / nullopt when the
// database refuses. The work thread owns it.
namespace report_files {

struct Entry {
    qint64 id = 0;
    QString fileName;
    QString identity;
    int linesBegun = 0;
    bool done = false;
};

std::optional<Entry> find(const QSqlDatabase& db, const QString& fileName, const QString& identity);
// A new running entry with no line begun.
std::optional<Entry> open(const QSqlDatabase& db, const QString& fileName, const QString& identity);
bool setLinesBegun(const QSqlDatabase& db, qint64 id, int linesBegun);
bool markDone(const QSqlDatabase& db, qint64 id);
bool remove(const QSqlDatabase& db, qint64 id);

} // namespace report_files
