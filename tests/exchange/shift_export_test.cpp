#include "common/cp1251.h"
#include "db/database.h"
#include "db/receipt_tables.h"
#include "exchange/shift_export.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

class ShiftExport : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        db = Database::open(dir.filePath("db.sqlite"), dir.path(), "export", &error);
        ASSERT_TRUE(db) << error.toStdString();
        ASSERT_TRUE(QDir().mkpath(dir.filePath("z")));
    }

    // A Z report row of registrar 1, shift 15, 17.11.2021 with KolCheck left empty.
    qint64 addReport(const QString& date = "2021-11-17", int shift = 15) {
        QSqlQuery q(db->connection());
        EXPECT_TRUE(q.exec(QString(R"(INSERT INTO "reports" ("idPos", "date", "time", "NumSession",
            "Summ_prih_nal", "Summ_prih_bn", "Summ_rash_nal", "Summ_rash_bn",
            "Summ_vozv_prih_nal", "Summ_vozv_prih_bn")
            VALUES (1, '%1', '23:10:00', %2, 1505000, 800000, 0, 0, 250000, 0))")
                               .arg(date)
                               .arg(shift)));
        return q.lastInsertId().toLongLong();
    }

    void addReceipt(int pos, int shift, const QDate& date, const QString& email, int number) {
        HeadCheckRow h;
        h.NumPos = pos;
        h.NumSession = shift;
        h.NumCheck = number;
        h.DateCheck = date;
        h.TimeCheck = QTime(10, 0, number);
        h.TypeCheck = 0;
        h.SummCheck = Money::fromUnits(1505000);
        h.EmailTelephone = email;
        h.NumDoc = QStringLiteral("Д-%1").arg(number);
        h.typeTax = 1;
        h.cashier = 5;
        EndCheckRow e;
        e.Sum[0] = Money::fromWhole(100);
        e.Sum[3] = Money::fromUnits(505000);
        ASSERT_TRUE(storeReceipt(db->connection(), h, {}, e));
    }

    QByteArray exported(qint64 nn, QString* path) {
        QString error;
        *path = ZUpLoad(db->connection(), nn, dir.filePath("z"), &error);
        EXPECT_FALSE(path->isEmpty()) << error.toStdString();
        QFile file(*path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TempDataDir dir;
    std::unique_ptr<Database> db;
};

TEST_F(ShiftExport, WritesTheShiftLineThenItsReceiptsOfTheReportsDay) {
    const qint64 nn = addReport();
    const QDate day(2021, 11, 17);
    addReceipt(1, 15, day, "a@example.com", 1);
    addReceipt(1, 15, day, "b|c", 2);         // a "|" in a value shifts the columns after it
    addReceipt(1, 15, day.addDays(1), "", 3); // after midnight: not the report's day
    addReceipt(2, 15, day, "", 4);            // another registrar
    addReceipt(1, 14, day, "", 5);            // another shift

    QString path;
    const QByteArray bytes = exported(nn, &path);
    EXPECT_EQ(QFileInfo(path).fileName(), "1_15_17.11.2021.csv");
    EXPECT_EQ(bytes, cp1251::encodeLines({
                         "1|15|17.11.2021||150,5|80|0|0|25|0",
                         "1|15|1|17.11.2021|10:00:01|0|150,5|100|50,5|a@example.com|Д-1|1|5",
                         "1|15|2|17.11.2021|10:00:02|0|150,5|100|50,5|b|c|Д-2|1|5",
                     }));
}

TEST_F(ShiftExport, AShiftThatCrossedMidnightKeepsItsReceiptsOfTheDayBefore) {
    const QDate day(2021, 11, 17);
    addReport("2021-11-10", 14);               // the registrar's previous Z report
    addReceipt(1, 15, day.addDays(-8), "", 1); // shift 15 of an earlier fiscal storage
    addReceipt(1, 15, day.addDays(-1), "", 2); // the shift began the evening before
    addReceipt(1, 15, day, "", 3);
    const qint64 nn = addReport(); // taken after midnight, on the 17th

    QString path;
    const QList<QByteArray> lines = exported(nn, &path).split('\n');
    ASSERT_EQ(lines.size(), 4); // the shift, two receipts, and after the last CR LF nothing
    EXPECT_TRUE(lines[1].startsWith("1|15|2|16.11.2021|")) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].startsWith("1|15|3|17.11.2021|")) << lines[2].toStdString();

    // Without an earlier report of that registrar, the day before is the first one.
    ASSERT_TRUE(QSqlQuery(db->connection())
                    .exec(R"(DELETE FROM "reports" WHERE "nn" < )" + QString::number(nn)));
    EXPECT_EQ(exported(nn, &path).count('\n'), 3);
}

TEST_F(ShiftExport, AShiftWithoutReceiptsGivesTheFirstLineAndFaultsAreSaid) {
    const qint64 nn = addReport();
    QString path;
    EXPECT_EQ(exported(nn, &path), cp1251::encodeLines({"1|15|17.11.2021||150,5|80|0|0|25|0"}));

    QString error;
    EXPECT_TRUE(ZUpLoad(db->connection(), nn + 1, dir.filePath("z"), &error).isEmpty());
    EXPECT_EQ(error, QStringLiteral("Нет Z-отчёта с номером %1").arg(nn + 1));
    EXPECT_TRUE(ZUpLoad(db->connection(), nn, dir.filePath("missing"), &error).isEmpty());
    EXPECT_EQ(error, "Нет папки выгрузки отчётов - " + dir.filePath("missing"));

    // A name the folder cannot take: no file, and the reason names it.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("z/1_15_17.11.2021.csv")));
    EXPECT_TRUE(ZUpLoad(db->connection(), nn, dir.filePath("z"), &error).isEmpty());
    EXPECT_TRUE(error.startsWith("Не удалось записать файл выгрузки " +
                                 dir.filePath("z/1_15_17.11.2021.csv")))
        << error.toStdString();
    ASSERT_TRUE(QDir(dir.filePath("z/1_15_17.11.2021.csv")).removeRecursively());

    // Receipts that cannot be read give no file that would look complete.
    ASSERT_TRUE(QSqlQuery(db->connection()).exec(R"(DROP TABLE "EndCheck")"));
    EXPECT_TRUE(ZUpLoad(db->connection(), nn, dir.filePath("z"), &error).isEmpty());
    EXPECT_TRUE(error.startsWith("Не удалось прочитать чеки смены - ")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("z/1_15_17.11.2021.csv")));
}

// The report folder is the readers' too: a link there is never written through, and a text of
// a receipt never forges a line of the file.
TEST_F(ShiftExport, NeverWritesThroughALinkAndKeepsEachReceiptOnItsLine) {
    const qint64 nn = addReport();
    addReceipt(1, 15, QDate(2021, 11, 17), "buyer@example.com\r\n9|99|forged", 1);
    {
        QFile victim(dir.filePath("victim"));
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("precious");
    }
    const QByteArray link = QFile::encodeName(dir.filePath("z/1_15_17.11.2021.csv"));
    ASSERT_EQ(::symlink(QFile::encodeName(dir.filePath("victim")).constData(), link.constData()),
              0);
    QString error;
    EXPECT_TRUE(ZUpLoad(db->connection(), nn, dir.filePath("z"), &error).isEmpty());
    EXPECT_TRUE(error.contains("Не удалось записать файл выгрузки")) << error.toStdString();
    QFile victim(dir.filePath("victim"));
    ASSERT_TRUE(victim.open(QIODevice::ReadOnly));
    EXPECT_EQ(victim.readAll(), "precious");

    ASSERT_TRUE(QFile::remove(dir.filePath("z/1_15_17.11.2021.csv")));
    QString path;
    const QStringList lines = cp1251::decode(exported(nn, &path)).split("\r\n");
    ASSERT_EQ(lines.size(), 3); // the shift, the receipt, the end
    EXPECT_TRUE(lines[1].contains("buyer@example.com\\r\\n9|99|forged")) << lines[1].toStdString();
}

} // namespace
