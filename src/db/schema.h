#pragma once

#include <QSqlDatabase>
#include <QString>

// The schema of the local database and how a file reaches the current version.
//
// The version lives in PRAGMA user_version: 0 is a new (empty) file. Each step takes the file
// from version N-1 to N; steps run in order, all in one transaction together with the new
// user_version, so a file is never left half migrated. A later schema adds a step to the list
// in schema.cpp and raises Database::kSchemaVersion; existing steps never change.
namespace schema {

struct StepContext {
    QSqlDatabase db;
    QString dataDir; // where the default folders of a new settings row point
};

using StepFunction = bool (*)(const StepContext& context, QString* error);

struct Step {
    int version; // the version the file has after this step
    StepFunction apply;
};

// Version 1: every table, index and lookup row, the default settings row and one registrar.
bool createVersion1(const StepContext& context, QString* error);
// Version 2: the journal of input files that reached a registrar.
bool createVersion2(const StepContext& context, QString* error);
// Version 3: the print journal of every print path, checked against the fiscal storage; the
// rows of the journal of input files move into it.
bool createVersion3(const StepContext& context, QString* error);
// Version 4: the journal of order files stored in the cloud.
bool createVersion4(const StepContext& context, QString* error);
// Version 5: request ids of stored web receipts and the print attempts of queued receipts.
bool createVersion5(const StepContext& context, QString* error);
// Version 6: the journal of report files at work.
bool createVersion6(const StepContext& context, QString* error);
// Version 7: print journal entries say why they are undecided and whether the operator must
// decide them; a fiscal document is named by one entry only; the program's own state.
bool createVersion7(const StepContext& context, QString* error);
// Version 8: registrar records say whether they are the emulator or a device on a line, the
// device file of a serial registrar and whether its protocol trace is on.
bool createVersion8(const StepContext& context, QString* error);
bool createVersion9(const StepContext& context, QString* error);

int userVersion(const QSqlDatabase& db, QString* error);

// Brings the file to targetVersion. A file newer than the program refuses (false).
bool migrate(const QSqlDatabase& db, const QString& dataDir, int targetVersion, QString* error);

} // namespace schema
