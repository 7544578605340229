#include "checkd_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>

// Where print paths meet: a document one path left open is never closed by the next, an open
// journal entry holds back every record that reaches its fiscal storage, a close the registrar
// reports done is checked against the storage, and what the storage cannot decide the operator
// settles.
namespace e2e {
namespace {

const QString kPrinted = QStringLiteral("Чек пробит успешно");
const QString kUnsettled = QStringLiteral("Не удалось проверить в ФН, пробит ли чек");

QByteArray receiptOn(int registrar, int rubles) {
    const QString price = QString::number(rubles);
    return receiptFile(
        {"head|" + QString::number(registrar) + "|" + price + "|0||1||0||",
         "goods|" + price + "|Товар " + price + "|1|" + price + "|1|4|0|" + price + "||4|1",
         "end|0|" + price + "|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0"});
}

class OpenDocumentsTest : public CheckdTest {
protected:
    ToolRun admin(const QStringList& args) const {
        return runTool(QStringLiteral("tamblo-checkd"),
                       QStringList{QStringLiteral("--data-dir"), m_data.path()} + args);
    }
    bool answered(const QString& name, int code, const QString& message) const {
        return m_data.readFile("out/" + name.chopped(4) + ".log") == resultFileBytes(code, message);
    }
    bool waitAnswered(const QString& name, int code, const QString& message) {
        return m_server.waitUntil([&] { return answered(name, code, message); });
    }
    QJsonArray journal() const {
        return QJsonDocument::fromJson(admin({"journal", "list", "--json"}).out).array();
    }
    // The number of the last document of the emulated registrar's fiscal storage.
    int lastDocument() const { return m_data.registrarState()["documentNumber"].toInt(); }
};

// A driver error in the middle of a receipt file leaves nothing open on the registrar, the
// headless server takes up polling again by itself, and the next receipt holds its own item only.
TEST_F(OpenDocumentsTest, AReceiptAfterAFailedOneHoldsItsOwnItemsOnly) {
    ASSERT_TRUE(m_data.setRegistrar("raise-after", "FNOperation"));
    m_data.dropInput("ch_1.txt", receiptOn(1, 1001));
    startServer();
    ASSERT_TRUE(m_server.waitForLineWhere([](const QString& l) {
        return l.startsWith("Опрос возобновится через 30 с");
    })) << m_server.transcript();
    EXPECT_NE(m_data.registrarState()["mode"].toInt(), 8) << "the item was cancelled";
    m_data.dropInput("ch_2.txt", receiptOn(1, 1002));
    ASSERT_TRUE(m_server.waitForLineWhere(
        [](const QString& l) { return l.startsWith("Опрос возобновлён после ошибки"); }));
    ASSERT_TRUE(waitAnswered("ch_1.txt", 0, kPrinted)) << m_server.transcript();
    ASSERT_TRUE(waitAnswered("ch_2.txt", 0, kPrinted)) << m_server.transcript();
    EXPECT_EQ(m_data.fiscalReceiptTotals(), (std::map<int, int>{{1001, 1}, {1002, 1}}));

    // A receipt a dying server left open is cancelled, with a line, before the next one (here
    // by start-up, which finds the registrar in its mode 8).
    EXPECT_EQ(m_server.stop(), 0);
    ASSERT_TRUE(m_data.setRegistrar("die-after", "FNOperation"));
    m_data.dropInput("ch_3.txt", receiptOn(1, 1003));
    startServer();
    ASSERT_TRUE(m_server.waitForEnd());
    ASSERT_EQ(m_data.registrarState()["mode"].toInt(), 8);
    startServer();
    ASSERT_TRUE(m_server.waitForLine("Касса № 1. В режиме -\"Открытый документ\""))
        << m_server.transcript();
    ASSERT_TRUE(waitAnswered("ch_3.txt", 0, kPrinted)) << m_server.transcript();
    EXPECT_EQ(m_data.fiscalReceiptTotals(), (std::map<int, int>{{1001, 1}, {1002, 1}, {1003, 1}}));
}

// Two registrar records reach one device: an entry registrar 1 left open is settled through
// registrar 2, which reaches its storage, before registrar 2 prints; no receipt is taken for
// another's.
TEST_F(OpenDocumentsTest, TwoRecordsOnOneDeviceShareTheirJournal) {
    const ToolRun add = admin({"registrar", "add", "2", "--com-port", "1", "--emulated"});
    ASSERT_EQ(add.exitCode, 0) << add.err.constData();
    EXPECT_TRUE(QString::fromUtf8(add.err).contains("Кассы № 1 и № 2 работают с одним "
                                                    "устройством на COM1"))
        << add.err.constData();
    // The server dies right before registrar 1's close reaches the device, and registrar 1's
    // record is pointed elsewhere before it comes back.
    ASSERT_TRUE(m_data.setRegistrar("die", "FNCloseCheckEx"));
    m_data.dropInput("ch_a.txt", receiptOn(1, 1000));
    startServer();
    ASSERT_TRUE(m_server.waitForEnd());
    ASSERT_EQ(admin({"registrar", "set", "1", "--com-port", "9"}).exitCode, 0);

    // The same total on registrar 2.
    m_data.dropInput("ch_b.txt", receiptOn(2, 1000));
    startServer();
    EXPECT_TRUE(m_server.waitForLine("Касса № 1. Чек из файла - ch_a.txt не найден в ФН: "
                                     "документ не пробит"))
        << m_server.transcript();
    ASSERT_TRUE(waitAnswered("ch_b.txt", 0, kPrinted)) << m_server.transcript();
    EXPECT_EQ(admin({"registrar", "set", "1", "--com-port", "1"}).exitCode, 0);
    ASSERT_TRUE(waitAnswered("ch_a.txt", 0, kPrinted)) << m_server.transcript();
    EXPECT_EQ(m_server.stop(), 0);

    EXPECT_EQ(m_data.fiscalReceiptTotals(), (std::map<int, int>{{1000, 2}}));
    const auto rows = m_data.rows(R"(SELECT j."documentNumber" FROM "HeadCheck" h
        JOIN "printJournal" j ON j."nn_head" = h."nn")");
    ASSERT_EQ(rows.size(), 2);
    EXPECT_NE(rows[0]["documentNumber"].toInt(), rows[1]["documentNumber"].toInt());
}

// The storage is replaced while a receipt's fate is unknown: the entry waits for the operator,
// says so in the status, holds back nothing of the new storage, and journal settle finishes it.
TEST_F(OpenDocumentsTest, AReplacedStorageIsSettledByTheOperator) {
    ASSERT_TRUE(m_data.setRegistrar("die-after", "FNCloseCheckEx"));
    m_data.dropInput("ch_1.txt", receiptOn(1, 1001));
    startServer();
    ASSERT_TRUE(m_server.waitForEnd());
    const int signedNumber = lastDocument();
    ASSERT_TRUE(m_data.setRegistrar("table", "18.1.4=9999078900099999"));
    startServer();
    ASSERT_TRUE(waitAnswered("ch_1.txt", -1, kUnsettled)) << m_server.transcript();

    // The new storage prints.
    m_data.dropInput("ch_2.txt", receiptOn(1, 1002));
    ASSERT_TRUE(waitAnswered("ch_2.txt", 0, kPrinted)) << m_server.transcript();

    const QJsonArray entries = journal();
    ASSERT_EQ(entries.size(), 1);
    const QJsonObject entry = entries[0].toObject();
    EXPECT_EQ(entry["input"].toString(), "файл ch_1.txt");
    EXPECT_TRUE(entry["reason"].toString().contains("ФН № 9999078900099999"))
        << entry["reason"].toString().toStdString();
    const ToolRun status = admin({"status"});
    EXPECT_TRUE(QString::fromUtf8(status.out).contains("файл ch_1.txt не проверен в ФН"))
        << status.out.constData();
    const ToolRun list = admin({"journal", "list"});
    EXPECT_TRUE(QString::fromUtf8(list.out).contains("journal settle")) << list.out.constData();

    const QString id = QString::number(entry["id"].toInt());
    const ToolRun settle =
        admin({"journal", "settle", id, "printed", "--document", QString::number(signedNumber)});
    ASSERT_EQ(settle.exitCode, 0) << settle.err.constData();
    ASSERT_TRUE(waitAnswered("ch_1.txt", 0, kPrinted)) << m_server.transcript();
    EXPECT_TRUE(m_data.exists("archive/ch_1.txt"));
    EXPECT_TRUE(journal().isEmpty());
    EXPECT_EQ(m_data.scalar(R"(SELECT COUNT(*) FROM "HeadCheck")").toInt(), 2);
    EXPECT_EQ(admin({"journal", "settle", id, "not-printed"}).exitCode, 1) << "decided already";
}

// The registrar reports a close done, but its storage signed another total: nothing is
// answered printed, the entry waits for the operator and holds the registrar back.
TEST_F(OpenDocumentsTest, ASignedTotalThatDoesNotMatchWaitsForTheOperator) {
    ASSERT_TRUE(m_data.setRegistrar("close-signs-total", "999"));
    m_data.dropInput("ch_1.txt", receiptOn(1, 1001));
    startServer();
    ASSERT_TRUE(waitAnswered("ch_1.txt", -1, kUnsettled)) << m_server.transcript();
    EXPECT_TRUE(m_server.waitForLineWhere([](const QString& l) {
        return l.startsWith("Ошибка. Касса № 1. Чек из файла - ch_1.txt: касса сообщила о "
                            "пробитии, а в ФН ФД № ") &&
               l.contains("чек, приход, 999 вместо ожидаемого (чек, приход, 1001)");
    })) << m_server.transcript();
    m_data.dropInput("ch_2.txt", receiptOn(1, 1002));
    ASSERT_TRUE(waitAnswered("ch_2.txt", -1, kUnsettled)) << m_server.transcript();
    EXPECT_EQ(m_data.fiscalReceiptTotals(), (std::map<int, int>{{999, 1}}));
    EXPECT_EQ(m_data.scalar(R"(SELECT COUNT(*) FROM "HeadCheck")").toInt(), 0);

    const QJsonArray entries = journal();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].toObject()["held"].toBool());
    const ToolRun settle = admin({"journal", "settle", QString::number(entries[0]["id"].toInt()),
                                  "printed", "--document", QString::number(lastDocument())});
    ASSERT_EQ(settle.exitCode, 0) << settle.err.constData();
    ASSERT_TRUE(waitAnswered("ch_1.txt", 0, kPrinted)) << m_server.transcript();
    ASSERT_TRUE(waitAnswered("ch_2.txt", 0, kPrinted)) << m_server.transcript();
    EXPECT_EQ(m_data.fiscalReceiptTotals(), (std::map<int, int>{{999, 1}, {1002, 1}}));
}

// The operator stops and starts a running headless server's polling.
TEST_F(OpenDocumentsTest, PollingIsStoppedAndStartedFromTheCommandLine) {
    EXPECT_EQ(admin({"polling", "stop"}).exitCode, 1) << "no server";
    startServer();
    const ToolRun stop = admin({"polling", "stop"});
    ASSERT_EQ(stop.exitCode, 0) << stop.err.constData();
    EXPECT_EQ(QString::fromUtf8(stop.out), "Опрос остановлен.\n");
    m_data.dropInput("ch_1.txt", receiptOn(1, 1001));
    const ToolRun status = admin({"status", "--json"});
    EXPECT_FALSE(QJsonDocument::fromJson(status.out).object()["polling"].toBool());
    ASSERT_EQ(admin({"polling", "start"}).exitCode, 0);
    EXPECT_TRUE(waitAnswered("ch_1.txt", 0, kPrinted)) << m_server.transcript();
}

} // namespace
} // namespace e2e
