/*
 * Test fixture for receipt-file scans. SetUp builds the base server context, registers the
 * receipt-file journal and opens the default registrar's shift, so each test starts with a
 * registrar ready to print. Tests write input files with drop, run the scan, then read files back
 * with read. read yields "<missing>" for an absent file. The result is compared with answer, which
 * builds the expected answer file as code and message lines in Windows-1251. The counters read the
 * emulated registrar's status or the HeadCheck table.
 */
#pragma once

#include "common/cp1251.h"
#include "exchange/check_file_journal.h"
#include "exchange/check_files.h"
#include "exchange/folder_scan.h"
#include "support/server_context_fixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSqlQuery>

// A work context with the receipt-file journal registered and the default registrar's shift
// open, and what a test reads back: answers, rows, the tape and the fiscal storage.
inline const char* const kReceipt = "head|1|17|0|buyer@example.com|1||0||\r\n"
                                    "goods|100|Хлеб|2|50,5|1|4|0|101||4|1\r\n"
                                    "goods|200|Молоко|1|80|1|4|10|80||4|1\r\n"
                                    "end|0|181|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0\r\n";

class CheckFiles : public ServerContextTest {
protected:
    void SetUp() override {
        ServerContextTest::SetUp();
        registerCheckFileJournal(ctx);
        openShift();
    }
    void drop(const QString& name, const QByteArray& content) {
        QFile f(QDir(inDir()).filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray read(const QString& relative) const {
        QFile f(path(relative));
        // Returning a marker instead of an empty array lets a comparison show that the answer file
        // was never written.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static QByteArray answer(int code, const char* message) {
        return cp1251::encodeLines({QString::number(code), QString::fromUtf8(message)});
    }
    int receiptCount() const { return shtrihStatus()["documentNumber"].toInt(); }
    int heads() const { return scalar(R"(SELECT COUNT(*) FROM "HeadCheck")").toInt(); }
    QString tape() const { return shtrih_emu::tapeText(registrarsDir(), 1); }
    bool inInput(const QString& name) const { return QFile::exists(QDir(inDir()).filePath(name)); }
    // Receipts in the fiscal storage's archive.
    int fiscalReceipts() const {
        int count = 0;
        for (const QJsonValue& d : shtrihStatus()["fiscalDocuments"].toArray()) {
            count += d.toObject()["kind"].toInt() == 3 ? 1 : 0;
        }
        return count;
    }
};
