/*
 * Drives the checkd server end to end over HTTP. Each test starts the process through the
 * WebReceipts fixture, then posts JSON receipts, report requests or status queries, and reads the
 * data folder's tables, answer files and tape to see what was queued, printed and stored. A posted
 * receipt first lands in the HeadCheckOtloj, goodsCheckOtloj and EndCheckOtloj queue tables. Once
 * printed, it moves to HeadCheck, goodsCheck and EndCheck, with a web/<receipt>_<shift>.chk answer
 * file. Ini values, registrars and fault settings are written to the data folder before startWeb;
 * setting Interval to 0 keeps posted receipts in the queue.
 */
#include "checkd_fixture.h"

#include "common/cp1251.h"
#include "db/stored_secrets.h"
#include "support/http_client.h"

#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <atomic>
#include <thread>
#include <vector>

namespace e2e {
namespace {

// One head, bread and milk (the milk with a line discount of 10), paid in cash. The member
// names mean nothing: the values count by position.
std::string receipt(const std::string& quantity = "2", const std::string& doc = "W-17") {
    // The body is built by concatenation. The quantity is pasted in raw, so "2" gives a JSON
    // number and "\"1,5\"" gives a JSON string; doc goes inside quotes. Totals: 2 × 50.5 = 101 for
    // the bread, plus 80 for the milk, gives 181, which is what end pays in cash.
    return R"({"head":[{"pos":1,"doc":")" + doc +
           R"(","type":0,"mail":"buyer@example.com","shop":0,"pwd":"","tax":0,"inn":"","name":""}],)"
           R"("goods":[{"c":"100","n":"Хлеб","q":)" +
           quantity +
           R"(,"p":50.5,"d":1,"t":4,"disc":0,"s":101,"m":"","s1":4,"s2":1},)"
           R"({"c":"200","n":"Молоко","q":1,"p":"80","d":1,"t":4,"disc":10,"s":80,"m":"","s1":4,"s2":1}],)"
           R"("end":[{"cash":181}]})";
}

// Fixture for tests that talk to the web server; it adds the port, queue counts and wait helpers
// to CheckdTest.
class WebReceipts : public CheckdTest {
protected:
    // enableServer(true) returns the web port it wrote to the settings. It must be asserted
    // positive and stored before the process starts, because client() and post() connect to
    // m_port.
    void startWeb() {
        m_port = m_data.enableServer(true);
        ASSERT_GT(m_port, 0);
        startServer();
    }
    HttpClient client() const { return HttpClient(m_port); }
    // A fresh client is made for each call. The optional is empty when no answer came back, which
    // the tests assert before reading the status or body.
    std::optional<HttpAnswer> post(const std::string& path, const std::string& body,
                                   const HttpHeaders& headers = {}) const {
        return client().post(path, body, headers);
    }
    // The table name is placed inside a quoted identifier, so it must match the table's exact
    // case; every caller passes a literal.
    int count(const char* table) const {
        return m_data.scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).toInt();
    }
    // Registrar 2: an emulated ATOL device at 127.0.0.1.
    bool addAtolRegistrar() const {
        // Both tools must exit with 0. The first lists registrar 2 in checkd's data with make atol
        // and the loopback IP; the second adds the emulated device at that address. The && stops
        // at the first failure.
        return runTool("tamblo-checkd", {"--data-dir", m_data.path(), "registrar", "add", "2",
                                         "--make", "atol", "--ip", "127.0.0.1", "--name", "Атол"})
                       .exitCode == 0 &&
               runTool("tamblo-registrar", {"--data-dir", m_data.path(), "add-atol", "127.0.0.1"})
                       .exitCode == 0;
    }
    // Sums the three queue tables; 0 means no part of any receipt is still waiting.
    int queueRows() const {
        return count("HeadCheckOtloj") + count("goodsCheckOtloj") + count("EndCheckOtloj");
    }
    // Requires both the stored heads and an empty queue, so a receipt whose head is stored while
    // its queue rows remain does not count as done.
    bool waitPrinted(int heads) {
        return m_server.waitUntil([&] { return count("HeadCheck") == heads && queueRows() == 0; });
    }

    // Stays 0 until startWeb sets it.
    int m_port = 0;
};

TEST_F(WebReceipts, AReceiptIsQueuedPrintedStoredAndAnsweredWithAChkFile) {
    startWeb();
    const int receiptsBefore = m_data.receiptNumber();
    const QDateTime before = QDateTime::currentDateTime();
    // The two timestamps bracket the request, because the answer header carries the time the
    // request arrived.
    const auto answer = post("/check", receipt());
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "result_OK");

    // The wait for the log line comes after waitPrinted, so a failure shows which of the two never
    // happened.
    ASSERT_TRUE(waitPrinted(1)) << m_server.transcript();
    ASSERT_TRUE(m_server.waitForLine("Отложенный чек пробит успешно.")) << m_server.transcript();
    EXPECT_EQ(m_data.receiptNumber(), receiptsBefore + 1);
    const auto heads = m_data.rows("SELECT * FROM HeadCheck");
    ASSERT_EQ(heads.size(), 1);
    const int numCheck = heads[0]["NumCheck"].toInt();
    const int numSession = heads[0]["NumSession"].toInt();
    EXPECT_EQ(numCheck, receiptsBefore + 1);
    EXPECT_EQ(heads[0]["NumDoc"].toString(), "W-17");
    // Sums are stored in ten-thousandths: 181 × 10000 = 1810000.
    EXPECT_EQ(heads[0]["SummCheck"].toLongLong(), 1810000);
    EXPECT_EQ(count("goodsCheck"), 2);
    // The milk's line discount of 10 is stored as 10 × 10000 = 100000.
    EXPECT_EQ(m_data.scalar("SELECT Summ_discount FROM EndCheck").toLongLong(), 100000);
    EXPECT_TRUE(m_data.tape().contains("Код товара: 200; Молоко"));

    // The answer, byte for byte; the header carries the moment the request arrived.
    const QByteArray chk = m_data.readFile(QString("web/%1_%2.chk").arg(numCheck).arg(numSession));
    bool matched = false;
    // The arrival time has one-second resolution, so the loop tries each second from one before
    // `before` to one after `after` and stops at the first match.
    for (QDateTime at = before.addSecs(-1); at <= after.addSecs(1) && !matched;
         at = at.addSecs(1)) {
        const QByteArray expected =
            cp1251::encodeLines({QString("1|1|W-17|0|buyer@example.com|0|%1|%2|%3|181|%4|0||0||")
                                     .arg(numCheck)
                                     .arg(at.toString("dd.MM.yyyy"), at.toString("HH:mm:ss"))
                                     .arg(numSession),
                                 "100|Хлеб|2|50,5|1|0|101|4|", "200|Молоко|1|80|1|10|80|4|",
                                 "181" + QString(15, '|') + "|181|10"});
        matched = chk == expected;
    }
    EXPECT_TRUE(matched) << cp1251::decode(chk).toStdString();
}

TEST_F(WebReceipts, RequestsThatStoreNothing) {
    m_data.setIni("Interval", 0); // nothing is printed: the queue shows what was stored
    startWeb();
    // An empty body is answered result_OK, yet it queues nothing; queueRows is checked below.
    const auto noBody = post("/check", "");
    ASSERT_TRUE(noBody);
    EXPECT_EQ(noBody->body, "result_OK");

    // The quantity arrives as the JSON text "1.5" with a dot, and the whole receipt is refused.
    // The text "1,5" with a comma is taken further down.
    const auto bad = post("/check", receipt("\"1.5\""));
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->status, 200);
    EXPECT_EQ(bad->body, "result_Error");
    // A body with no head is refused even though it has goods and end.
    EXPECT_EQ(post("/check", R"({"goods":[],"end":[{"a":1}]})")->body, "result_Error");

    for (const auto& res :
         {client().get("/check"), post("/Check", receipt()), post("/other", receipt())}) {
        ASSERT_TRUE(res);
        EXPECT_TRUE(res->body.empty());
    }
    EXPECT_EQ(queueRows(), 0);

    // A quantity as the number 1.5 and as the text 1,5 store the same value.
    EXPECT_EQ(post("/check", receipt("1.5"))->body, "result_OK");
    EXPECT_EQ(post("/check", receipt("\"1,5\""))->body, "result_OK");
    const auto quantities =
        m_data.rows(R"(SELECT "KolVo" FROM "goodsCheckOtloj" WHERE "code" = '100')");
    ASSERT_EQ(quantities.size(), 2);
    EXPECT_EQ(quantities[0]["KolVo"].toLongLong(), 15000);
    EXPECT_EQ(quantities[1]["KolVo"].toLongLong(), 15000);
}

// A receipt for no registrar, or one its registrar cannot take, is refused as it arrives and
// never reaches the queue; a goods record that stops after its line total is printed on an
// ATOL registrar, and the values and payment sums left out stay empty in the answer and the
// receipt tables.
TEST_F(WebReceipts, WhatCanNeverPrintIsRefusedAtOnceAndShortRecordsAreTaken) {
    ASSERT_TRUE(addAtolRegistrar());
    startWeb();
    std::string noRegistrar = receipt();
    // Swaps the seven characters "pos":1 for "pos":8, a registrar number that is not in the list.
    noRegistrar.replace(noRegistrar.find(R"("pos":1)"), 7, R"("pos":8)");
    std::string marked = receipt();
    // The receipt goes to registrar 2 and carries a marking code, which the log shows the ATOL
    // registrar cannot take.
    marked.replace(marked.find(R"("pos":1)"), 7, R"("pos":2)");
    marked.replace(marked.find(R"("m":"")"), 6, R"("m":"0104600439931256")");
    EXPECT_EQ(post("/check", noRegistrar)->body, "result_Error");
    EXPECT_EQ(post("/check", marked)->body, "result_Error");
    EXPECT_EQ(queueRows(), 0);
    EXPECT_TRUE(m_server.waitForLine("Чек web сервера не принят: нет кассы № 8 в списке касс"))
        << m_server.transcript();
    EXPECT_TRUE(m_server.waitForLine("Чек web сервера не принят: касса № 2 (Атол) - Ошибка "
                                     "формата чека. Товар 1: код маркировки на кассы Атол не "
                                     "передаётся"))
        << m_server.transcript();

    // The goods record stops at its line total "s", and the end record has only cash 101 and card
    // 0.
    std::string shortGoods =
        R"({"head":[{"pos":1,"doc":"W-8","type":0,"mail":"","shop":0,"pwd":"","tax":0}],)"
        R"("goods":[{"c":"100","n":"Хлеб","q":2,"p":50.5,"d":1,"t":4,"disc":0,"s":101}],)"
        R"("end":[{"cash":101,"card":0}]})";
    // On registrar 1 the record is refused because it has no payment-method sign.
    EXPECT_EQ(post("/check", shortGoods)->body, "result_Error");
    EXPECT_TRUE(m_server.waitForLine("Чек web сервера не принят: касса № 1 (Штрих-М) - Товар 1: "
                                     "нет признака способа расчёта"))
        << m_server.transcript();
    // The same body sent to the ATOL registrar 2 is accepted and printed.
    shortGoods.replace(shortGoods.find(R"("pos":1)"), 7, R"("pos":2)");
    ASSERT_EQ(post("/check", shortGoods)->body, "result_OK");
    ASSERT_TRUE(waitPrinted(1)) << m_server.transcript();
    const auto head = m_data.rows("SELECT NumCheck, NumSession FROM HeadCheck").front();
    const QStringList chk = cp1251::decode(m_data.readFile(QString("web/%1_%2.chk")
                                                               .arg(head["NumCheck"].toInt())
                                                               .arg(head["NumSession"].toInt())))
                                .split("\r\n");
    // The file ends with CRLF, so splitting gives four pieces: the head, one goods line, the end
    // line and an empty tail.
    ASSERT_EQ(chk.size(), 4);
    EXPECT_EQ(chk[1], "100|Хлеб|2|50,5|1|0|101|4|");
    // Cash 101, card 0, fourteen empty fields, then the total 101 and the discount 0.
    EXPECT_EQ(chk[2], "101|0" + QString(14, '|') + "|101|0");
    // The card's 0 is stored in Sum2. Sum3 and Sum16, which the request left out, stay NULL rather
    // than 0.
    EXPECT_EQ(m_data
                  .scalar(R"(SELECT COUNT(*) FROM "EndCheck" WHERE "Sum2" = 0
                                AND "Sum3" IS NULL AND "Sum16" IS NULL)")
                  .toInt(),
              1);
}

TEST_F(WebReceipts, StatusTellsTheServersStateAsJson) {
    m_data.setIni("Interval", 0); // the queue keeps what is posted
    startWeb();
    ASSERT_EQ(post("/check", receipt())->body, "result_OK");
    // A file dropped into the input folder shows up in filesWaiting.receipts.
    m_data.dropInput("ch_1.txt", "x");
    // Both paths must give the same fields, the registrars list included.
    for (const char* path : {"/status", "/status?registrars=1"}) {
        const auto res = client().get(path);
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200) << path;
        EXPECT_EQ(res->header("Content-Type"), "application/json; charset=utf-8");
        const QJsonObject status =
            QJsonDocument::fromJson(QByteArray::fromStdString(res->body)).object();
        EXPECT_EQ(status["version"].toString(), "1.0.0") << path;
        EXPECT_TRUE(status["running"].toBool()) << path;
        EXPECT_TRUE(status["polling"].toBool()) << path << ": on, with a period that never ends";
        // The one receipt posted above is still queued, because Interval is 0.
        EXPECT_EQ(status["queueDepth"].toInt(), 1) << path;
        EXPECT_EQ(status["filesWaiting"].toObject()["receipts"].toInt(), 1) << path;
        const QJsonObject registrar = status["registrars"].toArray()[0].toObject();
        EXPECT_EQ(registrar["num"].toInt(), 1) << path;
        EXPECT_EQ(registrar["mode"].toInt(), 2) << path << ": the shift start-up opened";
        EXPECT_TRUE(registrar.contains("shiftAgeSeconds")) << path;
        EXPECT_TRUE(registrar.contains("fnDaysLeft")) << path;
    }
}

TEST_F(WebReceipts, ReportRequestsRunOnTheEngineAndAnswerNoResult) {
    startWeb();
    // The kinds z, Z and X with n = 1 are all answered with status 200 and an empty body.
    for (const char* body : {R"({"report":[{"k":"z","n":1}]})", R"({"report":[{"k":"Z","n":1}]})",
                             R"({"report":[{"k":"X","n":1}]})"}) {
        const auto res = post("/report", body);
        ASSERT_TRUE(res) << body;
        EXPECT_EQ(res->status, 200) << body;
        EXPECT_TRUE(res->body.empty()) << body;
    }
    // An n that is not a number is refused with result_Error.
    EXPECT_EQ(post("/report", R"({"report":[{"k":"Z","n":"один"}]})")->body, "result_Error");
    // The Z report closed the shift and kept its row; the X report printed on the next one.
    EXPECT_EQ(count("reports"), 1);
    const QString tape = m_data.tape();
    // The Z report must appear on the tape, and the X report must appear after it.
    const qsizetype z = tape.indexOf("ОТЧЁТ О ЗАКРЫТИИ СМЕНЫ");
    EXPECT_GE(z, 0) << tape.toStdString();
    EXPECT_GT(tape.indexOf("СУТОЧНЫЙ ОТЧЁТ БЕЗ ГАШЕНИЯ"), z) << tape.toStdString();
}

TEST_F(WebReceipts, TwoThousandReceiptsFromTwentyConnectionsAreAllStoredWhole) {
    m_data.setIni("Interval", 0);
    startWeb();
    constexpr int kConnections = 20;
    constexpr int kEach = 100;
    std::atomic<int> ok{0};
    std::vector<std::thread> senders;
    for (int c = 0; c < kConnections; ++c) {
        // Each thread uses its own connection with a 30-second timeout. The doc "c-i" is unique
        // per receipt, so the DISTINCT count below proves no receipt was lost or merged.
        senders.emplace_back([&, c] {
            HttpClient connection(m_port);
            connection.setTimeout(std::chrono::seconds(30));
            for (int i = 0; i < kEach; ++i) {
                const auto res = connection.post(
                    "/check", receipt("1", std::to_string(c) + "-" + std::to_string(i)));
                // The counter is atomic because all twenty threads increment it.
                if (res && res->status == 200 && res->body == "result_OK") {
                    ++ok;
                }
            }
        });
    }
    for (auto& t : senders) {
        t.join();
    }
    EXPECT_EQ(ok, kConnections * kEach);
    EXPECT_EQ(count("HeadCheckOtloj"), kConnections * kEach);
    EXPECT_EQ(m_data.scalar("SELECT COUNT(DISTINCT NumDoc) FROM HeadCheckOtloj").toInt(),
              kConnections * kEach);
    // Counts the heads whose receipt does not have exactly 2 goods rows and 1 end row. A result of
    // 0 shows that no rows from concurrent receipts were attached to the wrong head.
    EXPECT_EQ(m_data
                  .scalar(R"(SELECT COUNT(*) FROM "HeadCheckOtloj" h WHERE
                (SELECT COUNT(*) FROM "goodsCheckOtloj" g WHERE g."nn_head" = h."nn") <> 2
                OR (SELECT COUNT(*) FROM "EndCheckOtloj" e WHERE e."nn_head" = h."nn") <> 1)")
                  .toInt(),
              0);
    EXPECT_EQ(count("goodsCheckOtloj"), 2 * kConnections * kEach);
}

TEST_F(WebReceipts, ARetriedReceiptIsPrintedOnce) {
    startWeb();
    // Both posts carry the same Idempotency-Key header.
    const HttpHeaders key{{"Idempotency-Key", "order-42"}};
    EXPECT_EQ(post("/check", receipt(), key)->body, "result_OK");
    ASSERT_TRUE(waitPrinted(1)) << m_server.transcript();
    // The shop heard nothing and sends it again, after it was printed.
    EXPECT_EQ(post("/check", receipt(), key)->body, "result_OK");
    // The repeat is answered result_OK but queues nothing, and HeadCheck keeps a single row.
    EXPECT_EQ(queueRows(), 0);
    ASSERT_TRUE(m_server.waitForLine("Отложенный чек пробит успешно.")) << m_server.transcript();
    EXPECT_EQ(count("HeadCheck"), 1);
}

TEST_F(WebReceipts, AServerKilledRightAfterTheCloseFinishesTheReceiptWithoutPrintingAgain) {
    // Skipped when the emulator is reached over the wire, because the injected fault would kill
    // the process that calls it.
    if (overTheWire()) {
        GTEST_SKIP() << "its fault kills the process that calls the emulator";
    }
    startWeb();
    const int receiptsBefore = m_data.receiptNumber();
    // The process dies right after the registrar signed the receipt: nothing stored, no
    // answer file, the queue row still there.
    ASSERT_TRUE(m_data.setRegistrar("die-after", "FNCloseCheckEx"));
    EXPECT_EQ(post("/check", receipt())->body, "result_OK");
    // The server stopping on its own shows that the injected fault fired.
    ASSERT_TRUE(m_server.waitUntil([&] { return !m_server.isRunning(); })) << m_server.transcript();
    // The fiscal counter moved by one even though nothing reached HeadCheck.
    EXPECT_EQ(m_data.receiptNumber(), receiptsBefore + 1);
    EXPECT_EQ(count("HeadCheck"), 0);
    EXPECT_EQ(count("HeadCheckOtloj"), 1);

    // A new process is started on the same data folder. It must finish the queued receipt from its
    // queue rows.
    CheckdProcess restarted;
    ASSERT_TRUE(restarted.start(m_data.path()));
    ASSERT_TRUE(restarted.waitUntil([&] { return count("HeadCheck") == 1 && queueRows() == 0; }))
        << restarted.transcript();
    EXPECT_EQ(m_data.receiptNumber(), receiptsBefore + 1) << "printed once";
    // The bread line appears on the tape only once, so the receipt was not printed again.
    EXPECT_EQ(m_data.tape().count("Код товара: 100; Хлеб"), 1);
    const auto head = m_data.rows("SELECT NumCheck, NumSession FROM HeadCheck").front();
    EXPECT_EQ(head["NumCheck"].toInt(), receiptsBefore + 1);
    EXPECT_TRUE(m_data.exists(
        QString("web/%1_%2.chk").arg(head["NumCheck"].toInt()).arg(head["NumSession"].toInt())));
    EXPECT_EQ(restarted.stop(), 0) << restarted.transcript();
}

// Registrar 2 is an ATOL device at its network address: a web receipt for it prints there
// and is answered with the same ".chk" file; a server killed right after the close finishes
// the next one from the queue rows after a restart, without printing it twice.
TEST_F(WebReceipts, AReceiptForAnAtolRegistrarPrintsThereAndIsAnsweredAlike) {
    ASSERT_TRUE(addAtolRegistrar());
    // Reads the emulated device's state by its address-and-port key.
    const auto atol = [&] { return m_data.registrarState("atol-127.0.0.1-5555"); };
    // Counts the device's fiscal documents of kind 3, which are the receipts.
    const auto atolReceipts = [&] {
        int n = 0;
        for (const QJsonValue& d : atol()["fiscalDocuments"].toArray()) {
            n += d["kind"].toInt() == 3 ? 1 : 0;
        }
        return n;
    };
    // VAT indexes 1 (20 %) and 2 (10 %), the simplified tax system.
    std::string body = receipt();
    // find returns the first occurrence each time. The first "t":4 swap therefore hits the bread
    // (index 1, 20 %) and the second hits the milk (index 2, 10 %). The tax field becomes 2.
    body.replace(body.find(R"("pos":1)"), 7, R"("pos":2)");
    body.replace(body.find(R"("tax":0)"), 7, R"("tax":2)");
    body.replace(body.find(R"("t":4)"), 5, R"("t":1)");
    body.replace(body.find(R"("t":4)"), 5, R"("t":2)");
    // The registrar 1 receipt counter is kept so the test can show it did not move.
    const int shtrihReceipts = m_data.receiptNumber();

    startWeb();
    const QDateTime before = QDateTime::currentDateTime();
    EXPECT_EQ(post("/check", body)->body, "result_OK");
    const QDateTime after = QDateTime::currentDateTime();
    ASSERT_TRUE(waitPrinted(1)) << m_server.transcript();
    EXPECT_EQ(atolReceipts(), 1);
    EXPECT_EQ(m_data.receiptNumber(), shtrihReceipts);
    const QString tape = QString::fromUtf8(m_data.readFile("registrars/atol-127.0.0.1-5555.tape"));
    for (const char* expected :
         {"ПРИХОД", "1. Хлеб", "НДС 20%", "2. Молоко", "НДС 10%", "=181", "НАЛИЧНЫМИ", "СНО"}) {
        EXPECT_TRUE(tape.contains(QString::fromUtf8(expected))) << expected;
    }
    const auto head = m_data.rows("SELECT * FROM HeadCheck").front();
    EXPECT_EQ(head["NumPos"].toInt(), 2);
    // The receipt and shift numbers come from the ATOL device, not from registrar 1.
    EXPECT_EQ(head["NumCheck"].toInt(), atol()["receiptNumber"].toInt());
    EXPECT_EQ(head["NumSession"].toInt(), atol()["shiftNumber"].toInt());
    const QByteArray chk = m_data.readFile(
        QString("web/%1_%2.chk").arg(head["NumCheck"].toInt()).arg(head["NumSession"].toInt()));
    // The header carries the moment the request arrived.
    bool matched = false;
    for (QDateTime at = before.addSecs(-1); at <= after.addSecs(1) && !matched;
         at = at.addSecs(1)) {
        // Same layout as on registrar 1, except the header has registrar 2 and tax 2, and the
        // goods lines end with VAT indexes 1 and 2.
        matched = chk == cp1251::encodeLines(
                             {QString("1|2|W-17|0|buyer@example.com|0|%1|%2|%3|181|%4|2||0||")
                                  .arg(head["NumCheck"].toInt())
                                  .arg(at.toString("dd.MM.yyyy"), at.toString("HH:mm:ss"))
                                  .arg(head["NumSession"].toInt()),
                              "100|Хлеб|2|50,5|1|0|101|1|", "200|Молоко|1|80|1|10|80|2|",
                              "181" + QString(15, '|') + "|181|10"});
    }
    EXPECT_TRUE(matched) << cp1251::decode(chk).toStdString();

    // Killed right after the registrar signed the second one.
    ASSERT_EQ(runTool("tamblo-registrar", {"--data-dir", m_data.path(), "set", "atol", "127.0.0.1",
                                           "die-after", "closeReceipt"})
                  .exitCode,
              0);
    EXPECT_EQ(post("/check", body)->body, "result_OK");
    ASSERT_TRUE(m_server.waitUntil([&] { return !m_server.isRunning(); })) << m_server.transcript();
    // The device signed the second receipt, but only its queue row remains in the database.
    EXPECT_EQ(atolReceipts(), 2);
    EXPECT_EQ(count("HeadCheckOtloj"), 1);
    CheckdProcess restarted;
    ASSERT_TRUE(restarted.start(m_data.path()));
    ASSERT_TRUE(restarted.waitUntil([&] { return count("HeadCheck") == 2 && queueRows() == 0; }))
        << restarted.transcript();
    EXPECT_EQ(atolReceipts(), 2) << "printed once";
    // Two answer files in web/ show that the restarted process wrote the answer for the receipt it
    // finished.
    EXPECT_EQ(QDir(m_data.path() + "/web").entryList({"*.chk"}, QDir::Files).size(), 2);
    EXPECT_EQ(restarted.stop(), 0) << restarted.transcript();
}

TEST_F(WebReceipts, OnlyAllowedPeersWithTheTokenMayTalkToTheServer) {
    // Stored as an operator stores it: a token written into the table in clear is refused.
    ASSERT_EQ(runTool("tamblo-checkd",
                      {"--data-dir", m_data.path(), "secrets", "set", "HTTP_TOKEN"},
                      "open-sesame\n")
                  .exitCode,
              0);
    m_data.setIni("Interval", 0);
    startWeb();
    const auto refused = post("/check", receipt());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_TRUE(refused->body.empty());
    EXPECT_EQ(queueRows(), 0);
    // The refusal is logged with the peer's address.
    ASSERT_TRUE(m_server.waitForLineWhere([](const QString& line) {
        return line.startsWith("Отклонён запрос к web серверу с адреса 127.0.0.1");
    })) << m_server.transcript();
    EXPECT_EQ(post("/check", receipt(), {{"Authorization", "Bearer open-sesame"}})->body,
              "result_OK");
    EXPECT_EQ(count("HeadCheckOtloj"), 1);
    // The token's text never appears in the server's output.
    EXPECT_FALSE(QString::fromStdString(m_server.transcript()).contains("open-sesame"));
}

// A token set or changed while the server runs guards it as soon as the command says it is in
// effect, not only after a restart.
TEST_F(WebReceipts, ATokenSetWhileTheServerRunsTakesEffectAtOnce) {
    m_data.setIni("Interval", 0);
    startWeb();
    EXPECT_EQ(post("/check", receipt())->body, "result_OK");
    // Each call also checks that the tool reports the running server applied the change.
    const auto setToken = [&](const char* token) {
        const ToolRun set = runTool(
            "tamblo-checkd", {"--data-dir", m_data.path(), "secrets", "set", "HTTP_TOKEN"}, token);
        EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
        EXPECT_TRUE((set.out + set.err).contains("Сервер применил изменения."))
            << set.out.toStdString() << set.err.toStdString();
    };
    setToken("open-sesame\n");
    const auto refused = post("/check", receipt());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(post("/check", receipt(), {{"Authorization", "Bearer open-sesame"}})->body,
              "result_OK");
    setToken("another\n");
    // After the change the old token is refused.
    EXPECT_EQ(post("/check", receipt(), {{"Authorization", "Bearer open-sesame"}})->status, 403);
    EXPECT_EQ(post("/check", receipt(), {{"Authorization", "Bearer another"}})->body, "result_OK");
    // Three receipts queued: the one before any token and one for each accepted token.
    EXPECT_EQ(count("HeadCheckOtloj"), 3);
}

// A token written into the table in clear once let in whoever read the data folder; now it lets
// in no one until it is stored as a secret.
TEST_F(WebReceipts, ATokenWrittenInClearLetsNoRequestIn) {
    // The token is written straight into the deployment table instead of through the secrets
    // command.
    ASSERT_TRUE(m_data.exec(
        R"(INSERT INTO "deployment" ("name", "value") VALUES ('HTTP_TOKEN', 'open-sesame'))"));
    m_data.setIni("Interval", 0);
    startWeb();
    // On start the server logs that HTTP_TOKEN is stored in clear, and afterwards the token does
    // not open the server.
    EXPECT_GE(m_server.count(clearSecretLine("HTTP_TOKEN")), 1) << m_server.transcript();
    const auto refused = post("/check", receipt(), {{"Authorization", "Bearer open-sesame"}});
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(queueRows(), 0);
}

TEST_F(WebReceipts, APortInUseLeavesThatServerOffAndTheRestRuns) {
    // Listening on port 0 lets the system pick a free port, and holding it keeps the web server
    // from binding there.
    QTcpServer squatter;
    ASSERT_TRUE(squatter.listen(QHostAddress::Any, 0));
    const int taken = squatter.serverPort();
    ASSERT_TRUE(m_data.setIni("webPort", taken));
    ASSERT_TRUE(m_data.setIni("webActiv", 1));
    // The mobile server is enabled on its own port, so the test can show it still starts.
    const int mobile = m_data.enableServer(false);
    startServer();
    // An empty text body to /checkMOB is answered with result_Error, which proves the server
    // answers.
    const auto res = HttpClient(mobile).post("/checkMOB", "", {}, "text/plain");
    ASSERT_TRUE(res) << "the mobile server runs";
    EXPECT_EQ(res->body, "result_Error");
    ASSERT_TRUE(m_data.exists("in"));
    // A receipt file dropped into the input folder gets its answer in out/ only if folder polling
    // runs.
    m_data.dropInput("ch_1.txt",
                     receiptFile({"head|1|1|0||1||0||", "goods|500|Чай|1|50|1|4|0|50||4|1",
                                  "end|0|50|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0"}));
    ASSERT_TRUE(m_server.waitUntil([&] { return m_data.exists("out/ch_1.log"); }))
        << "the polling runs" << m_server.transcript();
}

} // namespace
} // namespace e2e
