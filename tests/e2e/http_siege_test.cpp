// The HTTP servers of the running program under attack from the network, and each guarded by
// a token of its own.

#include "checkd_fixture.h"

#include "support/http_client.h"
#include "support/raw_connection.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kReceipt =
    R"({"head":[{"pos":1,"doc":"S-1","type":0}],"goods":[{"c":"1","n":"Чай","q":1,"p":50,)"
    R"("d":1,"t":4,"disc":0,"s":50,"m":"","s1":4,"s2":1}],"end":[{"cash":50}]})";

class HttpSiege : public CheckdTest {
protected:
    int count(const char* table) const {
        return m_data.scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).toInt();
    }
};

// Slow and silent connections from the machine itself (an allowed address) and from an
// address outside the allow-list, while a shop posts receipts: every receipt is taken, a
// receipt file is printed, a port change goes through, and the stop does not wait for them.
TEST_F(HttpSiege, AttackersHoldNothingUp) {
    const int port = m_data.enableServer(true);
    ASSERT_TRUE(m_data.exec(R"(INSERT INTO "deployment" ("name", "value")
                               VALUES ('HTTP_ALLOW', '127.0.0.1, 127.0.0.2'))"));
    m_data.setIni("Interval", 1);
    startServer();

    std::atomic<bool> attacking{true};
    std::thread attack([&] {
        std::vector<std::unique_ptr<RawConnection>> slow;
        while (attacking) {
            // Reconnect whatever was closed: 100 allowed and 100 refused at any time.
            std::erase_if(slow, [](auto& c) { return !c->send("X"); });
            while (slow.size() < 200) {
                auto c = std::make_unique<RawConnection>(port, slow.size() % 2 ? "127.0.0.2"
                                                                               : "127.0.0.9");
                c->send("POST /check HTTP/1.1\r\nHost: x\r\n");
                slow.push_back(std::move(c));
                if (!attacking) {
                    break;
                }
            }
            std::this_thread::sleep_for(500ms);
        }
    });
    std::this_thread::sleep_for(1s);

    HttpClient shop(port);
    int answered = 0;
    for (int i = 0; i < 20; ++i) {
        const auto answer = shop.post("/check", kReceipt);
        answered += answer && answer->body == "result_OK" ? 1 : 0;
    }
    EXPECT_EQ(answered, 20);

    // The work thread restarts the web server on a new port meanwhile, and polls on.
    const int moved = freeTcpPort();
    EXPECT_EQ(runTool("tamblo-checkd", {"--data-dir", m_data.path(), "settings", "set", "webPort",
                                        QString::number(moved)})
                  .exitCode,
              0);
    m_data.dropInput("ch_1.txt",
                     receiptFile({"head|1|1|0||1||0||", "goods|500|Чай|1|50|1|4|0|50||4|1",
                                  "end|0|50|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0"}));
    EXPECT_TRUE(m_server.waitUntil([&] { return m_data.exists("out/ch_1.log"); }))
        << m_server.transcript();
    const auto there = HttpClient(moved).post("/check", kReceipt);
    EXPECT_TRUE(there && there->body == "result_OK");

    const auto began = Clock::now();
    EXPECT_EQ(m_server.stop(), 0) << m_server.transcript();
    EXPECT_LT(Clock::now() - began, 5s) << "the stop waited for the attackers";
    attacking = false;
    attack.join();
    EXPECT_EQ(count("HeadCheckOtloj") + count("HeadCheck"), 22);
    EXPECT_EQ(m_server.count("Отклонён запрос к web серверу с адреса 127.0.0.9: адрес не входит "
                             "в список разрешённых (HTTP_ALLOW)"),
              1);
}

// HTTP_TOKEN guards the web receipt server and MOBILE_TOKEN the mobile cashier server, so a
// shop can guard web receipts without shutting its mobile cashiers out.
TEST_F(HttpSiege, EachServerHasItsOwnToken) {
    const int web = m_data.enableServer(true);
    const int mobile = m_data.enableServer(false);
    const auto run = [&](CheckdProcess& server, const QStringList& environment) {
        ASSERT_TRUE(server.start(m_data.path(), environment));
        ASSERT_TRUE(server.waitForLine(kStartupDone)) << server.transcript();
    };
    const auto status = [](int port, const char* path, const HttpHeaders& headers = {}) {
        const auto answer = HttpClient(port).post(path, "x", headers, "text/plain");
        return answer ? answer->status : 0L;
    };
    const HttpHeaders webToken{{"Authorization", "Bearer w-token"}};
    const HttpHeaders mobileToken{{"Authorization", "bearer m-token"}};

    run(m_server, {"TAMBLO_CHECK_HTTP_TOKEN=w-token"});
    EXPECT_EQ(status(web, "/check"), 403);
    EXPECT_EQ(status(web, "/check", webToken), 200);
    EXPECT_EQ(status(mobile, "/goods"), 200) << "the mobile cashiers are not shut out";
    EXPECT_EQ(m_server.stop(), 0);

    CheckdProcess both;
    run(both, {"TAMBLO_CHECK_HTTP_TOKEN=w-token", "TAMBLO_CHECK_MOBILE_TOKEN=m-token"});
    EXPECT_EQ(status(mobile, "/goods"), 403);
    EXPECT_EQ(status(mobile, "/goods", webToken), 403);
    EXPECT_EQ(status(mobile, "/goods", mobileToken), 200);
    EXPECT_EQ(status(web, "/check", mobileToken), 403);
    ASSERT_TRUE(both.waitForLine("Отклонён запрос к серверу мобильных касс с адреса 127.0.0.1: "
                                 "нет верного ключа доступа (MOBILE_TOKEN)"))
        << both.transcript();
    EXPECT_FALSE(QString::fromStdString(both.transcript()).contains("m-token"));
    EXPECT_EQ(both.stop(), 0);
}

} // namespace
} // namespace e2e
