#pragma once

#include "db/pos_record.h"
#include "fiscal/registrar_probe.h"

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

// The one source of server status. Whoever shows how the server is (`tamblo-checkd status`,
// the web server's GET /status, the status file the server leaves in its data folder) takes
// it from here and shows toJson() or renders its fields; nothing else gathers these facts.
//
// A running server fills it on its work thread (StatusMonitor), asking the registrars itself,
// since only the process that owns the drivers may talk to them. When no server runs, the
// command line fills it from the data folder: the database and the last status file.

// A print-journal entry that is not decided yet (journal_resolution.h): its input waits for it,
// and while it is undecided no registrar that reaches its fiscal storage prints a new fiscal
// document.
struct UndecidedDocument {
    qint64 id = 0;              // the entry (tamblo-checkd journal settle ID)
    QString input;              // "файл ch_5.txt", "отложенный чек № 12", …
    int registrar = 0;          // the record that sent it
    QString fiscalStorage;      // the storage it was sent to
    bool held = false;          // waits for the operator's decision
    QString reason;             // why it is not decided
    std::vector<int> holdsBack; // registrars whose storage it is: they print nothing new
};

// One registrar as the server knows it.
struct RegistrarStatus {
    int num = 0;
    QString name;       // NaimLogical
    int make = 0;       // type_pos: 1 Shtrih-M, 2 ATOL
    int connection = 0; // type_connect
    QString address;    // "COM1", "192.168.0.5:5555", "/dev/ttyUSB0, 115200"
    bool emulated = false; // the emulator in the server's process: its receipts are not fiscal
    QDate fnExpiry;     // from the registrar when it said, else from its record (FNDATE)
    // What the registrar said when it was last asked; unset when it has not been asked.
    std::optional<RegistrarReading> reading;
    QDateTime checkedAt;      // when it was asked (server clock)
    qint64 fiscalStorage = 0; // the serial its record last saw (FN), 0 when unknown

    // How long the open shift has run at `now`, from the registrar's own answer; unset when
    // the shift is closed or the registrar did not say.
    std::optional<qint64> shiftAgeSecs(const QDateTime& now) const;
    // Whole days from now's date to the fiscal storage's expiry; unset when unknown.
    std::optional<qint64> fnDaysLeft(const QDate& today) const;
};

struct FilesWaiting {
    int receipts = 0;    // ch_*.txt
    int reports = 0;     // rep_*.txt
    int corrections = 0; // crr_*.txt
    int orders = 0;      // order_*.txt
};

struct ServerStatus {
    bool running = false; // a server answered (else: read from the data folder)
    QString version;      // of the server that answered, else of this program
    QString dataDir;
    QDateTime startedAt;   // of the running server
    QDateTime collectedAt; // when these facts were gathered
    bool polling = false;
    int interval = 0; // seconds, from the settings
    FilesWaiting filesWaiting;
    int queueDepth = 0; // receipts in the deferred queue
    QString lastError;  // the last error line of the monitor log
    QDateTime lastErrorAt;
    std::vector<RegistrarStatus> registrars;
    std::vector<UndecidedDocument> undecided;
    // From a status file left by a server that is not running now: when it was written.
    QDateTime snapshotAt;

    std::optional<qint64> uptimeSecs() const;
    // The health warnings that hold now (see healthWarnings), over every registrar, and those of
    // the undecided documents (journalWarnings).
    QStringList warnings() const;
    // The undecided documents holding registrar num back.
    std::vector<const UndecidedDocument*> heldBack(int num) const;

    QJsonObject toJson() const;
    static ServerStatus fromJson(const QJsonObject& json);
};

// The facts of the data folder: settings (interval), input files waiting per kind, queue
// depth, every registrar record with its fiscal storage expiry, and the undecided documents of
// the print journal with the registrars they hold back; no registrar is asked.
void fillFromDataFolder(ServerStatus& status, const QSqlDatabase& db);

// The open entries of the print journal, and which of records they hold back: those whose
// storage (as their record last saw it) is the entry's, or, where a record never saw one, the
// record that sent it.
std::vector<UndecidedDocument> undecidedDocuments(const QSqlDatabase& db,
                                                  const std::vector<PosRecord>& records);

// What a registrar's state asks the operator to do something about:
enum class HealthIssue {
    ShiftAge, // the open shift is older than 23 hours (a shift must close within 24)
    FnExpiry, // the fiscal storage expires within 30 days
    PaperOut, // the registrar reports no paper
    Journal,  // a document is not decided: its input waits, and its registrars print nothing
};
inline constexpr qint64 kShiftWarningSecs = 23 * 3600;
inline constexpr qint64 kFnWarningDays = 30;

struct HealthWarning {
    int num = 0;
    HealthIssue issue;
    QString text;       // the monitor-log line
    qint64 subject = 0; // what it is about within its kind (the journal entry), else 0
};

// The warnings of one registrar at `now`.
std::vector<HealthWarning> healthWarnings(const RegistrarStatus& registrar, const QDateTime& now);
// One warning per undecided document (num: the registrar that sent it).
std::vector<HealthWarning> journalWarnings(const ServerStatus& status);

// A duration in hours with one decimal, in the system's number format ("23,5").
QString hoursText(qint64 secs);

// The status file a server leaves in its data folder.
QString statusFilePath(const QString& dataDir);
