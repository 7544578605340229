#include "checkd_fixture.h"

#include "common/cp1251.h"

#include <QDate>
#include <QDir>
#include <QJsonArray>

namespace e2e {
namespace {

// One item at `price` (a whole number of rubles) under tax system `tax`, paid in cash or by
// card (payment type 4).
QByteArray sale(int price, const QString& doc, int tax, bool card) {
    const QString p = QString::number(price);
    const QString end = card ? "end|0|0|0|0|" + p + "|0|0|0|0|0|0|0|0|0|0|0|0"
                             : "end|0|" + p + "|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0";
    return receiptFile({"head|1|" + doc + "|0||1||" + QString::number(tax) + "||",
                        "goods|" + p + "|Товар " + p + "|1|" + p + "|1|4|0|" + p + "||4|1", end});
}

class ReportsTest : public CheckdTest {
protected:
    bool waitGone(const QString& name) {
        return m_server.waitUntil([&] { return !m_data.exists("in/" + name); });
    }
    bool waitArchived(const QString& name) {
        return m_server.waitUntil([&] { return m_data.exists("archive/" + name); });
    }
    QList<QVariantMap> reports() const {
        return m_data.rows(R"(SELECT * FROM "reports" ORDER BY "nn")");
    }
    int shiftClosings() const {
        int count = 0;
        for (const QJsonValue& d : m_data.registrarState()["fiscalDocuments"].toArray()) {
            count += d.toObject()["kind"].toInt() == 5 ? 1 : 0;
        }
        return count;
    }
    // The server's lines after the one that says how many reports file `name` holds.
    QStringList linesAfterCount(const QString& name, int count) const {
        const QStringList lines = m_server.lines();
        const qsizetype read = lines.lastIndexOf("Считываем данные из файла - " + name);
        const qsizetype at =
            lines.indexOf("Количество отчётов на выполнение - " + QString::number(count), read);
        return read < 0 || at < 0 ? QStringList() : lines.mid(at + 1, count);
    }
};

TEST_F(ReportsTest, ZXAndTaxReportsFromAFileAndTheShiftExportByteForByte) {
    ASSERT_TRUE(m_data.setIni("UpLoadZ", 1));
    startServer();

    // Unknown registrar and an unknown kind: their log lines only, and the file is gone.
    m_data.dropInput("rep_0.txt", "Z|7\r\nz|1\r\n");
    ASSERT_TRUE(waitGone("rep_0.txt")) << m_server.transcript();
    EXPECT_EQ(linesAfterCount("rep_0.txt", 2),
              (QStringList{"Выполняется отчёт на кассе №7", "Выполняется отчёт на кассе №1"}))
        << m_server.transcript();

    m_data.dropInput("ch_1.txt", sale(100, "1", 1, false));
    m_data.dropInput("ch_2.txt", sale(250, "2", 1, true));
    ASSERT_TRUE(waitArchived("ch_1.txt") && waitArchived("ch_2.txt")) << m_server.transcript();
    const int shift = m_data.registrarStatus()["shiftNumber"].toInt();
    const QString today = QDate::currentDate().toString("dd.MM.yyyy");

    m_data.dropInput(
        "rep_1.txt",
        cp1251::encode(QStringLiteral("X|1\r\nTAX|1|%1|%2\r\nZ|1\r\n").arg(shift).arg(today)));
    ASSERT_TRUE(waitGone("rep_1.txt")) << m_server.transcript();

    // X: printed, no row; TAX: the shift's sales under the general system; Z: the row.
    const QString tape = m_data.tape();
    const qsizetype x = tape.indexOf("СУТОЧНЫЙ ОТЧЁТ БЕЗ ГАШЕНИЯ");
    const qsizetype tax = tape.indexOf("Отчёт по системам налогообложения\n \n");
    const qsizetype z = tape.indexOf("ОТЧЁТ О ЗАКРЫТИИ СМЕНЫ");
    EXPECT_TRUE(x >= 0 && tax > x && z > tax) << tape.toStdString() << m_server.transcript();
    EXPECT_TRUE(
        tape.mid(tax).startsWith(QStringLiteral("Отчёт по системам налогообложения\n \nЗН ККТ:")))
        << tape.toStdString();
    EXPECT_TRUE(tape.mid(tax, z - tax).contains(QStringLiteral("Смена:%1\nИНН:").arg(shift)));
    EXPECT_TRUE(
        tape.mid(tax, z - tax)
            .contains("Продажи:\nОбщая\n=350\n \n \nИтого:\n=350\n \nВозвраты продаж:\nНет"))
        << tape.mid(tax, z - tax).toStdString();
    EXPECT_FALSE(m_data.registrarStatus()["shiftOpen"].toBool());

    const auto rows = reports();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0]["idPos"].toInt(), 1);
    EXPECT_EQ(rows[0]["NumSession"].toInt(), shift);
    EXPECT_EQ(rows[0]["Summ_prih_nal"].toLongLong(), 1000000);
    EXPECT_EQ(rows[0]["Summ_prih_bn"].toLongLong(), 2500000);
    EXPECT_EQ(rows[0]["Kol_check_prih"].toInt(), 2);
    EXPECT_TRUE(rows[0]["KolCheck"].isNull());

    // The export of that row.
    const QString date =
        QDate::fromString(rows[0]["date"].toString(), Qt::ISODate).toString("dd.MM.yyyy");
    const auto heads = m_data.rows(R"(SELECT "NumCheck", "TimeCheck" FROM "HeadCheck"
                                      ORDER BY "nn")");
    ASSERT_EQ(heads.size(), 2);
    QByteArray expected =
        QStringLiteral("1|%1|%2||100|250|0|0|0|0\r\n").arg(shift).arg(date).toLatin1();
    const char* const payments[] = {"100|100|0", "250|0|250"};
    for (int i = 0; i < 2; ++i) {
        expected += QStringLiteral("1|%1|%2|%3|%4|0|%5||%6|1|30\r\n")
                        .arg(shift)
                        .arg(heads[i]["NumCheck"].toInt())
                        .arg(date, heads[i]["TimeCheck"].toString(),
                             QString::fromLatin1(payments[i]), QString::number(i + 1))
                        .toLatin1();
    }
    EXPECT_EQ(m_data.readFile(QStringLiteral("z/1_%1_%2.csv").arg(shift).arg(date)), expected);

    // The first receipt after the Z report is printed at once, on a fresh shift.
    m_data.dropInput("ch_3.txt", sale(30, "3", 1, false));
    ASSERT_TRUE(waitArchived("ch_3.txt")) << m_server.transcript();
    // Opened at start-up, and for this receipt (whose lines come together once it is done).
    ASSERT_TRUE(m_server.waitForLine("Смена была закрыта. Открываем смену", 2));
    EXPECT_EQ(m_server.count("Смена была закрыта. Открываем смену"), 2);
    EXPECT_EQ(m_server.count("Считываем данные из файла - ch_3.txt"), 1);
    EXPECT_EQ(m_server.count("Касса № 1. В режиме -\"Закрытая смена\""), 0);

    // A shift without receipts.
    m_data.dropInput("rep_2.txt",
                     QStringLiteral("TAX|1|%1|%2").arg(shift + 5).arg(today).toLatin1());
    ASSERT_TRUE(waitGone("rep_2.txt")) << m_server.transcript();
    const QStringList paper = m_data.tape().split('\n');
    const qsizetype at = paper.lastIndexOf(QStringLiteral("Смена:%1").arg(shift + 5));
    ASSERT_GE(at, 0) << m_data.tape().toStdString();
    EXPECT_EQ(paper.mid(at + 2),
              (QStringList{"Продажи:", " ", "Итого:",
                           "=0",       " ", "Возвраты продаж:",
                           "Нет",      " ", "Покупки:",
                           "Нет",      " ", "Возвраты покупок:",
                           "Нет",      " ", "",
                           "",         "",  "",
                           "",         "",  "- - - - - - - - - ОТРЕЗ - - - - - - - - -",
                           ""}));
}

TEST_F(ReportsTest, ARefusedOrKilledZReportIsRecordedExactlyOnce) {
    startServer();
    m_data.dropInput("ch_1.txt", sale(100, "1", 1, false));
    ASSERT_TRUE(waitArchived("ch_1.txt")) << m_server.transcript();

    // Refused: no row.
    ASSERT_TRUE(m_data.setRegistrar("paper", "out"));
    m_data.dropInput("rep_1.txt", "Z|1");
    ASSERT_TRUE(waitGone("rep_1.txt")) << m_server.transcript();
    EXPECT_GE(m_server.indexOf("Результат Z-отчёта - 107"), 0) << m_server.transcript();
    EXPECT_TRUE(reports().isEmpty());
    ASSERT_TRUE(m_data.setRegistrar("paper", "in"));
    if (overTheWire()) {
        return; // the faults below kill the process that calls the emulator
    }

    // Killed right after the registrar closed the shift, before the row.
    ASSERT_TRUE(m_data.setRegistrar("die-after", "PrintReportWithCleaning"));
    m_data.dropInput("rep_2.txt", "Z|1\r\nX|1\r\n");
    ASSERT_TRUE(m_server.waitForEnd()) << m_server.transcript();
    EXPECT_TRUE(reports().isEmpty());
    EXPECT_EQ(shiftClosings(), 1);
    EXPECT_TRUE(m_data.exists("in/rep_2.txt"));

    // The next start records the row from the counters read before the report, and the
    // file goes on after its Z line.
    startServer();
    ASSERT_TRUE(waitGone("rep_2.txt")) << m_server.transcript();
    auto rows = reports();
    ASSERT_EQ(rows.size(), 1) << m_server.transcript();
    EXPECT_EQ(rows[0]["Summ_prih_nal"].toLongLong(), 1000000);
    EXPECT_EQ(rows[0]["Kol_check_prih"].toInt(), 1);
    EXPECT_EQ(shiftClosings(), 1) << "the registrar shows one Z report";
    EXPECT_TRUE(m_data.tape().contains("СУТОЧНЫЙ ОТЧЁТ БЕЗ ГАШЕНИЯ"));

    // Killed before the registrar acted: the next start runs the Z line after all.
    m_data.dropInput("ch_2.txt", sale(200, "2", 1, false));
    ASSERT_TRUE(waitArchived("ch_2.txt")) << m_server.transcript();
    ASSERT_TRUE(m_data.setRegistrar("die", "PrintReportWithCleaning"));
    m_data.dropInput("rep_3.txt", "Z|1");
    ASSERT_TRUE(m_server.waitForEnd()) << m_server.transcript();
    EXPECT_EQ(shiftClosings(), 1);
    startServer();
    ASSERT_TRUE(waitGone("rep_3.txt")) << m_server.transcript();
    rows = reports();
    ASSERT_EQ(rows.size(), 2) << m_server.transcript();
    EXPECT_EQ(rows[1]["Summ_prih_nal"].toLongLong(), 2000000);
    EXPECT_EQ(shiftClosings(), 2);
}

} // namespace
} // namespace e2e
