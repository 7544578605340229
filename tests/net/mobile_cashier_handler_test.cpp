/*
 * Drives MobileCashierHandler the way a mobile cash desk would, with POST requests to three paths.
 * /goods answers the goods catalogue as lines, /autorize finds a cashier by password and answers
 * their settings, and /checkMOB parses a receipt and stores it in the queue. The fixture builds
 * the handler on the writer and database from IntakeTest, plus a MonitorLog whose lines the tests
 * read back. The PasswordThrottle tests check the per-address counting that /autorize relies on: a
 * failure window, a one-minute shut-out, and tries still being checked counted against the
 * address.
 */
#include "intake_fixture.h"

#include "common/monitor_log.h"
#include "db/cashier_guard.h"
#include "db/goods_catalogue.h"
#include "db/ini_cashiers.h"
#include "net/mobile_cashier_handler.h"
#include "net/password_throttle.h"

#include <atomic>
#include <thread>
#include <vector>

namespace {

// Every answer carries these two headers, the refusals and the empty answers included.
const std::vector<std::pair<std::string, std::string>> kFormHeaders{
    {"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"},
    {"Content-Encoding", "UTF-8"}};

// Records are separated by ';' and values by '|'. The body is a header record, two goods and an
// end record holding `payments` payment values. The goods add up to 2 × 50,5 + 1 × 80 = 181, which
// matches the first payment, so the default receipt balances.
QByteArray mobileReceipt(int payments = 16, const QString& goodsName = "Хлеб") {
    QString body = "head|1|M-5|0|+79990000000|0|7|0||;";
    body += "goods|100|" + goodsName + "|2|50,5|1|4|0|101||4|1;";
    body += "goods|200|Молоко|1|80|1|4|10|80||4|1;";
    body += "end";
    for (int k = 1; k <= payments; ++k) {
        body += k == 1 ? "|181" : "|0";
    }
    // The trailing ';' closes the end record. Without it the receipt has no closing record and is
    // refused.
    return body.toUtf8() + ";";
}

class MobileHandlerTest : public IntakeTest {
protected:
    // The handler is made after the base SetUp because it needs the writer that SetUp creates.
    void SetUp() override {
        IntakeTest::SetUp();
        handler = std::make_unique<MobileCashierHandler>(writer.get(), &log);
    }

    // The default address is the one named in the shut-out log lines the throttle tests expect.
    HttpResponse post(const std::string& path, const QByteArray& body,
                      const QString& from = "192.168.1.20") {
        HttpRequest request;
        request.method = "POST";
        request.path = path;
        request.body = body;
        request.remoteAddress = from;
        return handler->handle(request);
    }

    MonitorLog log;
    std::unique_ptr<MobileCashierHandler> handler;
};

TEST_F(MobileHandlerTest, GoodsListOneLinePerRowEndedByCarriageReturn) {
    QString error;
    ASSERT_TRUE(
        importGoods(conn(),
                    {{0, 100, " Хлеб ", "шт", Money::fromUnits(505000), Money::fromWhole(12),
                      " 4600000000001 "},
                     {0, 101, "Вода", "л", Money::fromWhole(30), Money::fromUnits(15000), ""}},
                    false, &error))
        << error.toStdString();
    // The body "x" only makes the request non-empty; its content is not used. Units are
    // ten-thousandths, so 505000 is listed as 50,5 and 15000 as 1,5, with a decimal comma and no
    // trailing zeros.
    const HttpResponse list = post("/goods", "x");
    EXPECT_EQ(list.status, 200);
    EXPECT_EQ(list.headers, kFormHeaders);
    // Only the barcode is trimmed.
    EXPECT_EQ(list.body, QString("100| Хлеб |шт|50,5|12|4600000000001\r"
                                 "101|Вода|л|30|1,5|\r")
                             .toUtf8());

    // A request with no body gets an empty list, but still the form headers.
    const HttpResponse noBody = post("/goods", "");
    EXPECT_TRUE(noBody.body.isEmpty());
    EXPECT_EQ(noBody.headers, kFormHeaders);
}

TEST_F(MobileHandlerTest, EmptyCatalogueGivesAnEmptyList) {
    EXPECT_TRUE(post("/goods", "x").body.isEmpty());
}

TEST_F(MobileHandlerTest, LogInAnswersTheCashiersSettings) {
    // The name is stored with outer spaces, and the answer at 86 shows it trimmed.
    ASSERT_TRUE(insertCashier(conn(), {3, " Иванова А. ", 1234, 0, false}));
    ASSERT_TRUE(insertCashier(conn(), {4, "Петров", 77, 0, false}));
    ASSERT_TRUE(insertIniCashier(conn(), {0, true, false, 3, 2}));

    // Whitespace and CR/LF around the password are ignored.
    const HttpResponse ivanova = post("/autorize", " 1234\r\n");
    EXPECT_EQ(ivanova.headers, kFormHeaders);
    EXPECT_EQ(ivanova.body, QString("Иванова А.;1;0;2;").toUtf8());
    EXPECT_TRUE(log.contains("Авторизовался мобильный кассир:Иванова А."));

    // No settings row: 0, 0 and no registrar.
    EXPECT_EQ(post("/autorize", "77").body, QString("Петров;0;0;;").toUtf8());

    // An unknown number, letters, a space inside the digits and an empty body are all refused. The
    // case "12 34" shows that only outer whitespace is stripped.
    for (const char* unknown : {"1", "abc", "12 34", ""}) {
        const HttpResponse refused = post("/autorize", unknown);
        EXPECT_EQ(refused.body, "result_Error") << unknown;
        EXPECT_EQ(refused.headers, kFormHeaders) << unknown;
    }
    // Only the password is checked against the log; the cashier's name may appear.
    for (const QString& line : log.lines()) {
        EXPECT_FALSE(line.contains("1234"))
            << "the password reached the log: " << line.toStdString();
    }
}

// Five wrong passwords within a minute shut the address out for a minute: even the right
// password is then answered as wrong, unchecked. Other addresses go on as before.
TEST_F(MobileHandlerTest, PasswordsCannotBeGuessedOverTheNetwork) {
    ASSERT_TRUE(insertCashier(conn(), {3, "Иванова", 1234, 0, false}));
    // Five wrong tries from one address. The fifth opens the one-minute shut-out.
    for (const char* wrong : {"1", "2", "x", "4", "5"}) {
        EXPECT_EQ(post("/autorize", wrong).body, "result_Error") << wrong;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(post("/autorize", "1234").body, "result_Error");
    }
    const QString shutOut = "Вход мобильных кассиров с адреса 192.168.1.20 закрыт на минуту: 5 "
                            "неверных паролей за минуту";
    EXPECT_EQ(log.lines().count(shutOut), 1) << log.lines().join('\n').toStdString();
    EXPECT_FALSE(log.contains("Авторизовался мобильный кассир:Иванова"));
    // A different address is not affected and logs in. Cashier 3 has no settings row, hence
    // "0;0;;".
    EXPECT_EQ(post("/autorize", "1234", "192.168.1.21").body, QString("Иванова;0;0;;").toUtf8());
}

// Tries that arrive together are checked no more than five: the database is held (the writer
// paused) while they are in, so none is known wrong before the others are let through.
TEST_F(MobileHandlerTest, TriesAtOnceAreCheckedNoMoreThanFive) {
    using namespace std::chrono_literals;
    ASSERT_TRUE(insertCashier(conn(), {3, "Иванова", 1234, 0, false}));
    // With the writer paused, every password check blocks. The throttle must then decide from the
    // number of tries already in flight.
    writer->pause();
    constexpr int kTries = 20;
    std::atomic<int> answered{0};
    std::vector<std::thread> tries;
    // Twenty tries at once with different wrong passwords. The throttle lets five through to the
    // blocked database and refuses the other fifteen at once.
    for (int i = 0; i < kTries; ++i) {
        tries.emplace_back([&, i] {
            EXPECT_EQ(post("/autorize", QByteArray::number(100 + i)).body, "result_Error");
            ++answered;
        });
    }
    // Waits up to two seconds for the 20 − 5 = 15 unchecked answers to arrive.
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (answered < kTries - PasswordThrottle::kMaxFailures &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    // Exactly fifteen must be answered while five are still held. More would mean a held try was
    // answered without a check.
    EXPECT_EQ(answered, kTries - PasswordThrottle::kMaxFailures) << "answered unchecked";
    QString error;
    // Resuming releases the five checks. All of them fail, and the fifth failure shuts the address
    // out.
    ASSERT_TRUE(writer->resume(&error)) << error.toStdString();
    for (auto& t : tries) {
        t.join();
    }
    const QString shutOut = "Вход мобильных кассиров с адреса 192.168.1.20 закрыт на минуту: 5 "
                            "неверных паролей за минуту";
    EXPECT_EQ(log.lines().count(shutOut), 1);
    // One time line for each password checked.
    EXPECT_EQ(log.lines().size(), PasswordThrottle::kMaxFailures + 1)
        << log.lines().join('\n').toStdString();
    // The right password is still refused after the burst, because the address stays shut out.
    EXPECT_EQ(post("/autorize", "1234").body, "result_Error");
}

// Failures only count within a sliding minute, and a shut-out lasts one minute from the failure
// that caused it.
TEST(PasswordThrottle, FailuresCountWithinAMinuteAndTheShutOutEndsAfterOne) {
    using namespace std::chrono_literals;
    PasswordThrottle throttle;
    const auto t0 = PasswordThrottle::Clock::now();
    // Four failures, a pause longer than the window, four more: never five within a minute.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(throttle.failed("a", t0 + i * 1s));
    }
    for (int i = 0; i < 4; ++i) {
        // At t0 + 73 s the first four failures (t0 … t0 + 3 s) are more than 60 s old. Only four
        // count, so no shut-out yet.
        EXPECT_FALSE(throttle.failed("a", t0 + 70s + i * 1s));
    }
    EXPECT_FALSE(throttle.shutOut("a", t0 + 74s));
    // The failure at 74 s is the fifth inside 14 s … 74 s, so it returns true.
    EXPECT_TRUE(throttle.failed("a", t0 + 74s)) << "the fifth within a minute";
    EXPECT_TRUE(throttle.shutOut("a", t0 + 100s));
    EXPECT_FALSE(throttle.shutOut("b", t0 + 100s));
    // 134 s is 74 s + 60 s, so the shut-out is over at that moment.
    EXPECT_FALSE(throttle.shutOut("a", t0 + 134s));
    EXPECT_FALSE(throttle.failed("a", t0 + 135s)) << "counting starts afresh";
}

// admit counts tries still being checked as failures. passed frees one of them, and failed turns
// one into a real failure.
TEST(PasswordThrottle, TriesBeingCheckedCountAsWrongUntilTheyPass) {
    using namespace std::chrono_literals;
    PasswordThrottle throttle;
    const auto t0 = PasswordThrottle::Clock::now();
    EXPECT_TRUE(throttle.admit("a", t0));
    // The first try is admitted and then fails: one failure, none pending.
    EXPECT_FALSE(throttle.failed("a", t0));
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(throttle.admit("a", t0 + 1s));
    }
    // One failure plus four pending makes five, so the next try is refused. It is not a shut-out,
    // though, because only one has actually failed.
    EXPECT_FALSE(throttle.admit("a", t0 + 1s)) << "one failure and four being checked";
    EXPECT_FALSE(throttle.shutOut("a", t0 + 1s));
    EXPECT_TRUE(throttle.admit("b", t0 + 1s));
    // One pending try proved right, so one failure plus three pending leaves room for another.
    throttle.passed("a");
    EXPECT_TRUE(throttle.admit("a", t0 + 2s)) << "a right one no longer counts";
    // The four being checked turn out wrong: the fifth failure shuts the address out, once.
    for (int i = 0; i < 3; ++i) {
        // The four pending now fail one by one: failures go 2, 3, 4, and the next one is the
        // fifth.
        EXPECT_FALSE(throttle.failed("a", t0 + 3s));
    }
    EXPECT_TRUE(throttle.failed("a", t0 + 3s));
    EXPECT_FALSE(throttle.admit("a", t0 + 30s));
    // The shut-out began at 3 s, so it lasts until 63 s, and 64 s is past it.
    EXPECT_TRUE(throttle.admit("a", t0 + 64s)) << "the shut-out is over";
}

// The header's values land in NumDoc "M-5" and cashier 7, and the origin sets mobileCheck. The
// payment "181" becomes 1810000 units.
TEST_F(MobileHandlerTest, AReceiptIsStoredWhole) {
    EXPECT_EQ(post("/checkMOB", mobileReceipt()).body, "result_OK");
    EXPECT_TRUE(log.contains("Получили данные с мобильной кассы."));
    EXPECT_TRUE(log.contains("result_OK"));
    const auto stored = loadQueuedReceipt(conn(), queuedReceiptKeys(conn()).front());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->head.mobileCheck);
    EXPECT_FALSE(stored->head.webCheck);
    EXPECT_EQ(stored->head.NumDoc, "M-5");
    EXPECT_EQ(stored->head.cashier, 7);
    ASSERT_EQ(stored->goods.size(), 2u);
    EXPECT_EQ(stored->goods[1].Naim, "Молоко");
    EXPECT_EQ(stored->end.Sum[0]->units(), 1810000);
    EXPECT_EQ(stored->end.Sum[15]->units(), 0);
    EXPECT_EQ(stored->end.Summ_check.units(), 1810000);
}

// None of these receipts reaches the queue. A mobile receipt needs all sixteen payments. A ';'
// inside a name splits the record. The header must come first, goods must follow it directly, and
// the closing record must be there.
TEST_F(MobileHandlerTest, ReceiptsThatStoreNothing) {
    struct Case {
        const char* name;
        QByteArray body;
    };
    const QByteArray head = "head|1|1|0||0|||;";
    const QByteArray goods = "goods|1|x|1|1|1|0|0|1||4|1;";
    const QByteArray end = "end" + QByteArray("|0").repeated(16) + ";";
    const Case cases[] = {
        {"fifteen payments", mobileReceipt(15)},
        {"a name holding ;", mobileReceipt(16, "Хлеб; ржаной")},
        {"no header first", goods + head + end},
        {"goods not after the header", head + "x;" + goods + end},
        {"no closing record", head + goods},
        {"no body", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(post("/checkMOB", c.body).body, "result_Error") << c.name;
    }
    EXPECT_EQ(queueRows(), 0);
    // Only the request without a body logs the answer.
    EXPECT_EQ(log.lines().count("result_Error"), 1);

    // A registrar that is not in the list: refused at once, with a line.
    EXPECT_EQ(post("/checkMOB", mobileReceipt().replace("head|1|", "head|4|")).body,
              "result_Error");
    EXPECT_EQ(queueRows(), 0);
    EXPECT_TRUE(log.contains("Чек с мобильной кассы не принят: нет кассы № 4 в списке касс"));
}

// Paths are matched exactly, case included. Only POST is served; a GET of a known path gets an
// empty body and a status other than 200.
TEST_F(MobileHandlerTest, OtherPathsAndMethods) {
    EXPECT_EQ(post("/check", mobileReceipt()).body, "result_Error");
    EXPECT_EQ(post("/Goods", "x").body, "result_Error");
    HttpRequest get;
    get.method = "GET";
    get.path = "/goods";
    const HttpResponse answer = handler->handle(get);
    EXPECT_TRUE(answer.body.isEmpty());
    EXPECT_NE(answer.status, 200);
    EXPECT_EQ(queueRows(), 0);
}

} // namespace
