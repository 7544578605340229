#pragma once

#include "check_files_fixture.h"
#include "common/clock.h"
#include "db/print_journal.h"
#include "exchange/report_files.h"
#include "exchange/shift_report.h"

#include <QSqlRecord>

// Receipts of the default registrar's shift, and what the shift reports leave: the rows of
// "reports", the Z report's journal entries, the tape and the fiscal storage.
inline const char* const kCardReceipt = "head|1|18|0||1||0||\r\n"
                                        "goods|300|Сыр|1|250,5|1|4|0|250,5||4|1\r\n"
                                        "end|0|0|0|0|250,5|0|0|0|0|0|0|0|0|0|0|0|0\r\n";
inline const char* const kReturnReceipt = "head|1|19|2||1||0||\r\n"
                                          "goods|100|Хлеб|1|50|1|4|0|50||4|1\r\n"
                                          "end|0|50|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0\r\n";

class ShiftReports : public CheckFiles {
protected:
    void SetUp() override {
        Clock::install(&clock);
        CheckFiles::SetUp();
        registerZReportJournal(ctx);
    }
    void TearDown() override { Clock::install(nullptr); }

    // A cash sale of 181, a card sale of 250,5 and a cash sale return of 50.
    void printShiftReceipts() {
        drop("ch_1.txt", kReceipt);
        drop("ch_2.txt", kCardReceipt);
        drop("ch_3.txt", kReturnReceipt);
        Scan_folder(ctx);
        ASSERT_EQ(heads(), 3);
    }

    // Runs one report file through the batch, as the scan hands it over.
    void runReportFile(const QString& name, const QByteArray& content) {
        drop(name, content);
        Run_report_files(ctx, {name});
    }

    int currentShift() const { return shtrihStatus()["shiftNumber"].toInt(); }
    bool shiftOpen() const { return shtrihStatus()["shiftOpen"].toBool(); }
    int reportRows() const { return scalar(R"(SELECT COUNT(*) FROM "reports")").toInt(); }
    // The latest row of "reports", column name -> value (NULL stays an invalid QVariant).
    QVariantMap lastReport() const {
        QSqlQuery q(ctx.sql());
        QVariantMap row;
        if (q.exec(R"(SELECT * FROM "reports" ORDER BY "nn" DESC LIMIT 1)") && q.next()) {
            for (int i = 0; i < q.record().count(); ++i) {
                row.insert(q.record().fieldName(i), q.value(i));
            }
        }
        return row;
    }
    // Shift-closing documents in the fiscal storage.
    int fiscalShiftClosings() const {
        int count = 0;
        for (const QJsonValue& d : shtrihStatus()["fiscalDocuments"].toArray()) {
            count += d.toObject()["kind"].toInt() == journal::document::kShiftClosing ? 1 : 0;
        }
        return count;
    }
    int liveZEntries() const {
        int count = 0;
        for (const journal::Entry& e : journal::liveEntries(ctx.sql())) {
            count += e.kind == journal::kind::kZReport ? 1 : 0;
        }
        return count;
    }
    QString doneLine() const {
        return "Выполнен Z-отчёт. Штрих-М - " + clock.now().toString("dd.MM.yyyy - HH:mm:ss");
    }

    ManualClock clock{QDateTime(QDate(2024, 3, 15), QTime(21, 30, 5))};
};
