/*
 * Tests the mobile cashier HTTP server. Before each test, SetUp seeds goods, a cashier and a
 * cashier setting, enables the mobile server on its own port and starts the server. post sends
 * text/plain bodies to that port. One test covers the goods list and the cashier log-in. The other
 * sends a receipt in semicolon-separated lines and expects a rejection with 15 payment fields. It
 * then expects a full receipt to be printed and answered as a cp1251 file in mobile/.
 */
#include "checkd_fixture.h"

#include "common/cp1251.h"
#include "support/http_client.h"

namespace e2e {
namespace {

// The end line carries `payments` amount fields: the first is 100 and the rest are 0. The default
// of 16 gives "end|100" followed by fifteen "|0" and a closing ";".
std::string mobileReceipt(int payments = 16) {
    std::string body = "head|1|M-5|0|+79990000000|0|||0||;"
                       "goods|500|Чай|2|50|1|4|0|100||4|1;"
                       "end";
    for (int k = 1; k <= payments; ++k) {
        body += k == 1 ? "|100" : "|0";
    }
    return body + ";";
}

class MobileCashier : public CheckdTest {
protected:
    void SetUp() override {
        CheckdTest::SetUp();
        // The stored numbers come back divided by 10000: Price 500000 gives 50, Ost 120000 gives
        // 12, and 255000 gives "25,5". The padded barcode comes back trimmed.
        ASSERT_TRUE(m_data.exec(R"(INSERT INTO "goods" ("code", "Naim", "EdIzm", "Price", "Ost",
                                   "BarCode") VALUES (500, 'Чай', 'шт', 500000, 120000,
                                   ' 4601234567890 '), (501, 'Вода', 'л', 255000, 0, ''))"));
        ASSERT_TRUE(m_data.exec(R"(INSERT INTO "cashiers" ("nn", "FIO", "password", "inn",
                                   "noSync") VALUES (2, 'Сидорова', 2222, 0, 0))"));
        ASSERT_TRUE(m_data.exec(R"(INSERT INTO "iniCashiers" ("noClosePodbor", "summPosition",
                                   "code_cash", "num_pos") VALUES (1, 1, 2, 1))"));
        m_port = m_data.enableServer(false);
        ASSERT_GT(m_port, 0);
        startServer();
    }
    std::optional<HttpAnswer> post(const char* path, const std::string& body) const {
        return HttpClient(m_port).post(path, body, {}, "text/plain");
    }
    int count(const char* table) const {
        return m_data.scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).toInt();
    }

    int m_port = 0;
};

TEST_F(MobileCashier, GoodsAndLogIn) {
    const auto goods = post("/goods", "list");
    ASSERT_TRUE(goods);
    EXPECT_EQ(goods->status, 200);
    EXPECT_EQ(goods->header("Content-Type"), "application/x-www-form-urlencoded; charset=UTF-8");
    EXPECT_EQ(goods->header("Content-Encoding"), "UTF-8");
    // Each goods line is code|name|unit|price|stock|barcode and ends with "\r". An empty barcode
    // leaves the last field empty.
    EXPECT_EQ(goods->body, "500|Чай|шт|50|12|4601234567890\r501|Вода|л|25,5|0|\r");

    // Password 2222 belongs to cashier 2; the trailing CRLF is still accepted.
    const auto known = post("/autorize", "2222\r\n");
    ASSERT_TRUE(known);
    EXPECT_EQ(known->body, "Сидорова;1;1;1;");
    ASSERT_TRUE(m_server.waitForLine("Авторизовался мобильный кассир:Сидорова"))
        << m_server.transcript();
    EXPECT_EQ(post("/autorize", "1111")->body, "result_Error");
    // The password must never appear in the server log.
    EXPECT_FALSE(QString::fromStdString(m_server.transcript()).contains("2222"));
    EXPECT_EQ(post("/elsewhere", "x")->body, "result_Error");
}

TEST_F(MobileCashier, AReceiptIsPrintedAndAnsweredInTheMobileFolder) {
    const auto fewer = post("/checkMOB", mobileReceipt(15));
    ASSERT_TRUE(fewer);
    EXPECT_EQ(fewer->body, "result_Error");
    // A rejected receipt leaves nothing in the three deferred tables.
    EXPECT_EQ(count("HeadCheckOtloj") + count("goodsCheckOtloj") + count("EndCheckOtloj"), 0);

    EXPECT_EQ(post("/checkMOB", mobileReceipt())->body, "result_OK");
    ASSERT_TRUE(m_server.waitUntil([&] { return count("HeadCheck") == 1; }))
        << m_server.transcript();
    ASSERT_TRUE(m_server.waitForLine("Отложенный чек пробит успешно.")) << m_server.transcript();
    const auto head = m_data.rows("SELECT NumCheck, NumSession FROM HeadCheck").front();
    // The answer file is named after the stored receipt as NumCheck_NumSession.chk in the mobile
    // folder.
    const QString name =
        QString("mobile/%1_%2.chk").arg(head["NumCheck"].toInt()).arg(head["NumSession"].toInt());
    const QStringList lines = cp1251::decode(m_data.readFile(name)).split("\r\n");
    ASSERT_EQ(lines.size(), 4) << name.toStdString(); // three lines and the end after the last
    EXPECT_TRUE(lines[0].startsWith("1|1|M-5|0|+79990000000|0|")) << lines[0].toStdString();
    EXPECT_EQ(lines[1], "500|Чай|2|50|1|0|100|4|");
    EXPECT_EQ(lines[2], "100" + QString("|0").repeated(15) + "|100|0");
    EXPECT_EQ(count("HeadCheckOtloj"), 0);
}

} // namespace
} // namespace e2e
