#include "checkd_fixture.h"

#include "common/cp1251.h"

#include <QDir>

namespace e2e {
namespace {

const QString kFailed = QStringLiteral("Ошибка пробития чека");
const QString kPrinted = QStringLiteral("Чек пробит успешно");

QString reading(const QString& name) {
    return "Считываем данные из файла - " + name;
}

struct FailingFile {
    const char* name;
    QByteArray content;
    int code;
    QString message;      // the result file's message; empty: see mentions
    QStringList mentions; // parts of the message when it is not given exactly
    QString logLine;      // empty: the message itself is logged
    QString goods;        // the item's name, which must not reach the paper
    bool sameOnEveryTick; // the next tick fails the same way, with the same log line
};

class CheckFailuresTest : public CheckdTest {};

TEST_F(CheckFailuresTest, FailedReceiptStaysAnsweredAndRetriedWithoutHoldingUpTheOthers) {
    // Named so that the one file the registrar refuses comes last in the tick.
    const std::vector<FailingFile> files{
        {"ch_a_unknown_registrar.txt",
         receiptFile({"head|7|31|0||1||0||", "goods|600|Сахар|1|50|1|4|0|50||4|1",
                      "end|0|50|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0"}),
         -1,
         kFailed,
         {},
         "Не нашли соотвествующую кассу - №7",
         "Сахар",
         true},
        {"ch_b_bad_quantity.txt",
         receiptFile({"head|1|32|0||1||0||", "goods|400|Сыр|abc|50,5|1|4|0|101||4|1",
                      "end|0|101|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0"}),
         -1,
         {},
         {"строка файла 2", "поле 3", "abc"},
         {},
         "Сыр",
         true},
        {"ch_d_paid_short.txt",
         receiptFile({"head|1|34|0|buyer@example.com|1||0||",
                      "goods|300|Кефир|2|50,5|1|4|0|101||4|1",
                      "end|0|100|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0"}),
         69,
         kFailed,
         {},
         "Результат пробития - 69 - Cумма всех типов оплаты меньше итога чека",
         {},
         false},
    };
    const QString good = "ch_c_good.txt";
    for (const FailingFile& f : files) {
        m_data.dropInput(f.name, f.content);
    }
    m_data.dropInput(good, receiptFile({"head|1|33|0||1||0||", "goods|100|Хлеб|1|50|1|4|0|50||4|1",
                                        "end|0|50|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0"}));
    const int receiptsBefore = m_data.receiptNumber(); // before the server can print anything
    startServer();

    // First tick: every file answered; the out folder was empty, so the first answer seen is
    // this tick's.
    QStringList logLines; // per file, the line that tells its failure
    for (const FailingFile& f : files) {
        const QString log = "out/" + QString(f.name).chopped(4) + ".log";
        ASSERT_TRUE(m_server.waitUntil([&] { return m_data.exists(log); }))
            << f.name << m_server.transcript();
        const QByteArray answer = m_data.readFile(log);
        if (!f.message.isEmpty()) {
            EXPECT_EQ(answer, resultFileBytes(f.code, f.message)) << f.name;
        } else {
            const QStringList lines = cp1251::decode(answer).split("\r\n");
            ASSERT_EQ(lines.size(), 3) << f.name << ": " << answer.toStdString();
            EXPECT_EQ(lines[0], QString::number(f.code)) << f.name;
            for (const QString& part : f.mentions) {
                EXPECT_TRUE(lines[1].contains(part))
                    << f.name << ": " << lines[1].toStdString() << " lacks " << part.toStdString();
            }
            EXPECT_TRUE(lines[2].isEmpty()) << f.name;
        }
        logLines << (f.logLine.isEmpty() ? cp1251::decode(answer).split("\r\n").value(1)
                                         : f.logLine);
        // A receipt's lines reach the log together, once it is done: just after its answer.
        EXPECT_TRUE(m_server.waitForLine(logLines.last())) << f.name << m_server.transcript();
    }
    ASSERT_TRUE(m_server.waitUntil([&] { return m_data.exists("archive/" + good); }))
        << m_server.transcript();
    EXPECT_EQ(m_data.readFile("out/ch_c_good.log"), resultFileBytes(0, kPrinted));
    // Printed at its first reading, in the tick that also met the failing files.
    ASSERT_TRUE(m_server.waitForLine(kPrinted));
    EXPECT_EQ(m_server.count(reading(good)), 1);

    // Next tick: the failing files are read again and still wait in the input folder.
    for (size_t i = 0; i < files.size(); ++i) {
        const FailingFile& f = files[i];
        ASSERT_TRUE(m_server.waitForLine(reading(f.name), 2)) << f.name << m_server.transcript();
        if (f.sameOnEveryTick) {
            EXPECT_TRUE(m_server.waitForLine(logLines[static_cast<int>(i)], 2))
                << f.name << m_server.transcript();
        }
    }
    QStringList waiting;
    for (const FailingFile& f : files) {
        waiting << f.name;
    }
    EXPECT_EQ(m_data.inputFiles(), waiting);

    // Only the good receipt reached the paper and the receipt tables.
    EXPECT_EQ(m_data.receiptNumber(), receiptsBefore + 1);
    const auto heads = m_data.rows("SELECT NumDoc FROM HeadCheck");
    ASSERT_EQ(heads.size(), 1);
    EXPECT_EQ(heads[0]["NumDoc"].toString(), "33");
    EXPECT_TRUE(
        m_data.rows("SELECT * FROM goodsCheck WHERE nn_head IS NULL OR Naim <> 'Хлеб'").isEmpty());
    const QString tape = m_data.tape();
    EXPECT_TRUE(tape.contains("Код товара: 100; Хлеб")) << tape.toStdString();
    for (const FailingFile& f : files) {
        if (!f.goods.isEmpty()) {
            EXPECT_FALSE(tape.contains(f.goods)) << f.name << "\n" << tape.toStdString();
        }
    }
}

TEST_F(CheckFailuresTest, ReceiptRefusedByTheRegistrarDoesNotHoldUpTheNextOne) {
    m_data.dropInput("ch_1_paid_short.txt",
                     receiptFile({"head|1|41|0||1||0||", "goods|300|Кефир|2|50,5|1|4|0|101||4|1",
                                  "end|0|100|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0"}));
    m_data.dropInput("ch_2_good.txt",
                     receiptFile({"head|1|42|0||1||0||", "goods|100|Хлеб|1|50|1|4|0|50||4|1",
                                  "end|0|50|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0"}));
    startServer();

    ASSERT_TRUE(m_server.waitUntil([&] { return m_data.exists("out/ch_2_good.log"); }))
        << m_server.transcript();
    EXPECT_EQ(m_data.readFile("out/ch_1_paid_short.log"), resultFileBytes(69, kFailed));
    // The refused receipt must not be left open on the registrar for the next file to trip on.
    EXPECT_EQ(m_data.readFile("out/ch_2_good.log"), resultFileBytes(0, kPrinted))
        << m_server.transcript();
}

} // namespace
} // namespace e2e
