/*
 * These tests drive a WebReceiptHandler directly, with no socket, building HttpRequest values and
 * calling handle() or handleLater(). The handler sits on the intake fixture's writer, a recording
 * report runner, a fixed status source and a monitor log the tests can read. Each test checks the
 * answer's status, body and headers, then the rows left in the queue tables, the report runs
 * recorded or the log lines. Receipts are answered with "result_OK" or "result_Error", and a
 * report that ran is answered with an empty body.
 */
#include "intake_fixture.h"

#include "common/monitor_log.h"
#include "db/pos_record.h"

#include "net/report_runner.h"
#include "net/status_source.h"
#include "net/web_receipt_handler.h"

#include <future>
#include <mutex>
#include <vector>

namespace {

// Records the reports asked for; answers as told.
class RecordingRunner final : public ReportRunner {
public:
    // The lock keeps appends to runs ordered if the handler calls in from more than one thread;
    // the test reads runs only after the calls have returned.
    bool runReport(Kind kind, int num) override {
        std::lock_guard lock(mutex);
        runs.emplace_back(kind, num);
        return answer;
    }
    std::mutex mutex;
    std::vector<std::pair<Kind, int>> runs;
    // Returned by every runReport call; a test sets it to false to see how the handler answers a
    // refused report.
    bool answer = true;
};

// Builds a receipt for registrar 1 with two goods: bread at 50.5 with sum 101, and milk at 80 with
// discount 10, paid by cash 181. The quantity is pasted in raw, so "1.5" is a JSON number and
// "\"1,5\"" a JSON string. headExtra goes after the head object inside the head array, so a
// non-empty value makes a second head element.
QByteArray receiptJson(const QByteArray& quantity, const QByteArray& headExtra = {}) {
    return R"({"head":[{"pos":1,"doc":"17","type":0,"mail":"a@b.ru","shop":1,"pwd":"","tax":0,)"
           R"("inn":"","name":""})" +
           headExtra + R"(],"goods":[{"code":"100","name":"Хлеб","q":)" + quantity +
           R"(,"p":50.5,"dep":1,"tax":4,"disc":0,"sum":101,"mark":"","s1":4,"s2":1},)"
           R"({"code":"200","name":"Молоко","q":1,"p":80,"dep":1,"tax":4,"disc":10,"sum":80,)"
           R"("mark":"","s1":4,"s2":1}],"end":[{"cash":181}]})";
}

// Answers the status it is given, and what it was asked.
class FixedStatus final : public StatusSource {
public:
    // Records askRegistrars so a test can see whether the "registrars" query parameter reached the
    // source.
    std::optional<QByteArray> statusJson(bool askRegistrars) override {
        asked = askRegistrars;
        return answer;
    }
    // Follows answer, so resetting answer makes both status and metrics come back empty, and both
    // then get 503.
    std::optional<QByteArray> metricsText() override {
        return answer ? std::optional<QByteArray>("tamblo_queue_depth 3\n") : std::nullopt;
    }
    std::optional<QByteArray> answer = QByteArray(R"({"queueDepth":3})");
    bool asked = false;
};

class WebHandlerTest : public IntakeTest {
protected:
    // Every request comes from the loopback address and is answered synchronously through
    // handle().
    HttpResponse post(const std::string& path, const QByteArray& body,
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
        HttpRequest request;
        request.method = "POST";
        request.path = path;
        request.body = body;
        request.headers = std::move(headers);
        request.remoteAddress = "127.0.0.1";
        return handler->handle(request);
    }

    void SetUp() override {
        IntakeTest::SetUp();
        // Created only after the base SetUp has run, so the handler receives the writer as the
        // fixture leaves it.
        handler = std::make_unique<WebReceiptHandler>(writer.get(), &runner, &status, &log);
    }

    RecordingRunner runner;
    FixedStatus status;
    MonitorLog log;
    std::unique_ptr<WebReceiptHandler> handler;
};

TEST_F(WebHandlerTest, AReceiptIsStoredWholeAndAnsweredOk) {
    const HttpResponse answer = post("/check", receiptJson("2"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "result_OK");
    EXPECT_TRUE(answer.headers.empty());
    EXPECT_EQ(count("HeadCheckOtloj"), 1);
    // One goods row per element of the goods array, so this receipt gives two.
    EXPECT_EQ(count("goodsCheckOtloj"), 2);
    EXPECT_EQ(count("EndCheckOtloj"), 1);
    const auto stored = loadQueuedReceipt(conn(), queuedReceiptKeys(conn()).front());
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->head.webCheck);
    EXPECT_TRUE(stored->head.eShop);
    // Money counts ten-thousandths: the price 50.5 becomes 505000, the check total 101 + 80 = 181
    // becomes 1810000, and milk's discount of 10 becomes 100000.
    EXPECT_EQ(stored->goods[0].Price.units(), 505000);
    EXPECT_EQ(stored->end.Summ_check.units(), 1810000);
    EXPECT_EQ(stored->end.Summ_discount.units(), 100000);
}

// On the event loop a receipt is read and handed to the writer, and answered from there;
// what is no receipt request goes to a worker.
TEST_F(WebHandlerTest, AReceiptIsAnsweredLaterFromTheWriter) {
    HttpRequest request;
    request.method = "POST";
    request.path = "/check";
    request.body = receiptJson("2");
    std::promise<HttpResponse> answer;
    HttpHandler::Done done = [&](HttpResponse r) { answer.set_value(std::move(r)); };
    // True means the handler took the request; the answer arrives later through done, so the test
    // blocks on the future.
    ASSERT_TRUE(handler->handleLater(request, done));
    EXPECT_EQ(answer.get_future().get().body, "result_OK");
    EXPECT_EQ(count("HeadCheckOtloj"), 1);

    // A body that fails to parse is still taken on the event loop; it is answered with an error
    // and stores nothing.
    request.body = "{head";
    std::promise<HttpResponse> refused;
    done = [&](HttpResponse r) { refused.set_value(std::move(r)); };
    ASSERT_TRUE(handler->handleLater(request, done));
    EXPECT_EQ(refused.get_future().get().body, "result_Error");

    // False tells the caller to pass the request to a worker instead; done is not called for
    // these.
    for (const char* path : {"/report", "/status"}) {
        request.path = path;
        EXPECT_FALSE(handler->handleLater(request, done)) << path;
    }
    request.path = "/check";
    // One byte over kMaxBodyOnEventLoop is declined even for /check, and the row count shows
    // nothing was stored.
    request.body = QByteArray(WebReceiptHandler::kMaxBodyOnEventLoop + 1, ' ');
    EXPECT_FALSE(handler->handleLater(request, done)) << "too much to read on the event loop";
    EXPECT_EQ(count("HeadCheckOtloj"), 1);
}

TEST_F(WebHandlerTest, QuantityAsNumberOrInTheSystemsFormat) {
    struct Case {
        const char* quantity;
        const char* answer;
    };
    // A number with a point is accepted, and so is a string with a comma; a string with a point is
    // refused.
    const Case cases[] = {
        {"1.5", "result_OK"}, {"\"1,5\"", "result_OK"}, {"\"1.5\"", "result_Error"}};
    for (const Case& c : cases) {
        const int before = queueRows();
        EXPECT_EQ(post("/check", receiptJson(c.quantity)).body, c.answer) << c.quantity;
        // An accepted receipt adds four rows: one head, two goods and one end.
        EXPECT_EQ(queueRows(), before + (QByteArray(c.answer) == "result_OK" ? 4 : 0))
            << c.quantity;
    }
    // Both accepted forms must store the same quantity for bread. 15000 is 1.5 in ten-thousandths.
    EXPECT_EQ(scalar(R"(SELECT COUNT(DISTINCT "KolVo") FROM "goodsCheckOtloj"
                        WHERE "code" = '100')")
                  .toInt(),
              1);
    EXPECT_EQ(scalar(R"(SELECT "KolVo" FROM "goodsCheckOtloj" WHERE "code" = '100')").toInt(),
              15000);
}

TEST_F(WebHandlerTest, RequestsThatStoreNothing) {
    struct Case {
        const char* name;
        QByteArray body;
        const char* answer;
    };
    const Case cases[] = {
        {"no body", "", "result_OK"},
        {"not JSON", "{head", "result_Error"},
        {"no head", R"({"goods":[],"end":[{"a":1}]})", "result_Error"},
        {"empty head", R"({"head":[],"end":[{"a":1}]})", "result_Error"},
        {"two heads", R"({"head":[{"a":1,"b":"","c":0},{"a":1,"b":"","c":0}],"end":[{"a":1}]})",
         "result_Error"},
        {"no payments", R"({"head":[{"a":1,"b":"","c":0}]})", "result_Error"},
        {"report document", R"({"report":[{"k":"X","n":1}]})", "result_Error"},
        {"bad goods", R"({"head":[{"a":1,"b":"","c":0}],"goods":[{"c":"1"}],"end":[{"a":1}]})",
         "result_Error"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(post("/check", c.body).body, c.answer) << c.name;
    }
    HttpRequest tooLarge;
    tooLarge.method = "POST";
    tooLarge.path = "/check";
    // bodyTooLarge stands for a body the server cut off; it gets an error with no body to read.
    tooLarge.bodyTooLarge = true;
    EXPECT_EQ(handler->handle(tooLarge).body, "result_Error");
    EXPECT_EQ(queueRows(), 0);
}

// Goods records may stop after the price; whatever follows a record's last position is
// passed over, an array or an object included. An ATOL registrar takes items without their
// signs; a Shtrih-M registrar does not, so such a receipt for it is refused with the reason.
TEST_F(WebHandlerTest, ShortRecordsAndValuesBeyondThePositionsAreTaken) {
    // Registrar 2 is an ATOL device (type_pos 2), which accepts goods that lack the calculation
    // signs.
    PosRecord atol;
    atol.num = 2;
    atol.type_pos = 2;
    atol.type_connect = 3;
    ASSERT_TRUE(savePos(conn(), atol));
    QByteArray body =
        R"({"head":[{"pos":2,"doc":"17","type":0,"mail":"","shop":0,"pwd":"","tax":0,"inn":"",)"
        R"("name":"","extra":[1,{"a":2}]}],)"
        R"("goods":[{"code":"100","name":"Хлеб","q":2,"p":50.5,"dep":1,"tax":4,"disc":0,"sum":101},)"
        R"({"code":"200","name":"Молоко","q":1,"p":80},)"
        R"({"code":"300","name":"Чай","q":1,"p":20,"dep":1,"tax":4,"disc":0,"sum":20,"m":"",)"
        R"("s1":4,"s2":1,"more":{"x":[1]}}],"end":[{"cash":201,"card":0}]})";
    ASSERT_EQ(post("/check", body).body, "result_OK");
    const auto stored = loadQueuedReceipt(conn(), queuedReceiptKeys(conn()).front());
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->goods.size(), 3u);
    EXPECT_EQ(stored->goods[0].Summa, Money::fromWhole(101));
    EXPECT_FALSE(stored->goods[0].PriznakSposobaRacheta);
    // The second goods record stops after the price, so department and sum stay empty instead of
    // being zero.
    EXPECT_FALSE(stored->goods[1].Otdel);
    EXPECT_FALSE(stored->goods[1].Summa);
    EXPECT_EQ(stored->goods[2].PriznakPredmetaRacheta, 1);
    // A card amount of 0 is stored as zero money. Payments that are absent stay empty.
    EXPECT_EQ(stored->end.Sum[1], Money());
    EXPECT_FALSE(stored->end.Sum[2]);
    EXPECT_EQ(stored->end.Summ_check, Money::fromWhole(201));

    // replace changes body in place and moves the receipt to registrar 1, a Shtrih-M. Its first
    // item has no s1, so the receipt is refused, nothing is stored and the reason is logged.
    EXPECT_EQ(post("/check", body.replace(R"("pos":2)", R"("pos":1)")).body, "result_Error");
    EXPECT_EQ(count("HeadCheckOtloj"), 1);
    EXPECT_EQ(log.lines(), QStringList{"Чек web сервера не принят: касса № 1 (Штрих-М) - Товар "
                                       "1: нет признака способа расчёта"});
}

TEST_F(WebHandlerTest, AReceiptForNoRegistrarIsRefusedAndLogged) {
    QByteArray body = receiptJson("1");
    // No registrar 5 exists, so the receipt is refused with a log line rather than queued.
    body.replace(R"("pos":1)", R"("pos":5)");
    EXPECT_EQ(post("/check", body).body, "result_Error");
    EXPECT_EQ(queueRows(), 0);
    EXPECT_EQ(log.lines(), QStringList{"Чек web сервера не принят: нет кассы № 5 в списке касс"});
}

TEST_F(WebHandlerTest, OtherMethodsAndPathsGetNoBodyOfTheirOwn) {
    HttpRequest get;
    get.method = "GET";
    get.path = "/check";
    for (const HttpResponse& answer :
         {handler->handle(get), post("/Check", receiptJson("1")), post("/other", "{}")}) {
        EXPECT_TRUE(answer.body.isEmpty());
        EXPECT_NE(answer.status, 200);
    }
    EXPECT_EQ(queueRows(), 0);
}

TEST_F(WebHandlerTest, StatusAndMetricsComeFromTheStatusSource) {
    HttpRequest get;
    get.method = "GET";
    get.path = "/status";
    HttpResponse answer = handler->handle(get);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"queueDepth":3})");
    // Without the "registrars" parameter the source is not asked to query the registrars.
    EXPECT_FALSE(status.asked);
    EXPECT_EQ(answer.headers, (std::vector<std::pair<std::string, std::string>>{
                                  {"Content-Type", "application/json; charset=utf-8"}}));
    get.params = {{"registrars", "1"}};
    handler->handle(get);
    EXPECT_TRUE(status.asked);
    HttpRequest metrics = get;
    metrics.path = "/metrics";
    answer = handler->handle(metrics);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "tamblo_queue_depth 3\n");
    // Metrics are served as text format 0.0.4 of the Prometheus exposition format.
    EXPECT_EQ(answer.headers, (std::vector<std::pair<std::string, std::string>>{
                                  {"Content-Type", "text/plain; version=0.0.4; charset=utf-8"}}));
    status.answer.reset(); // shutting down
    EXPECT_EQ(handler->handle(get).status, 503);
    EXPECT_EQ(handler->handle(metrics).status, 503);
    get.method = "POST";
    // /status and /metrics answer GET only; a POST to either is 404.
    EXPECT_EQ(handler->handle(get).status, 404);
    metrics.method = "POST";
    EXPECT_EQ(handler->handle(metrics).status, 404);
}

TEST_F(WebHandlerTest, ARetriedRequestIsStoredOnce) {
    const QByteArray body = receiptJson("1");
    // The key header's name is matched without letter case, since both "idempotency-key" and
    // "Idempotency-Key" are used below.
    const std::vector<std::pair<std::string, std::string>> key{{"idempotency-key", "A-1"}};
    EXPECT_EQ(post("/check", body, key).body, "result_OK");
    EXPECT_EQ(post("/check", body, key).body, "result_OK");
    EXPECT_EQ(count("HeadCheckOtloj"), 1);
    // The same id with another receipt is not taken for a repeat.
    EXPECT_EQ(post("/check", receiptJson("2"), key).body, "result_Error");
    EXPECT_EQ(count("HeadCheckOtloj"), 1);

    // The id in the head object, where it takes no position.
    const QByteArray withId = receiptJson("3", R"(,{"requestId":"B-2"})");
    // requestId as a second head element makes a second head, which is refused.
    EXPECT_EQ(post("/check", withId).body, "result_Error") << "a second head object";
    const QByteArray inHead =
        QByteArray(receiptJson("3")).replace(R"({"pos":1,)", R"({"requestId":"B-2","pos":1,)");
    // Inside the head, requestId is recognised by its key and takes no position, so pos is still
    // read as 1, as the NumPos check below shows.
    EXPECT_EQ(post("/check", inHead).body, "result_OK");
    EXPECT_EQ(post("/check", inHead).body, "result_OK");
    EXPECT_EQ(count("HeadCheckOtloj"), 2);
    EXPECT_EQ(scalar(R"(SELECT MAX("NumPos") FROM "HeadCheckOtloj")").toInt(), 1);

    // Without an id every request is a receipt of its own.
    EXPECT_EQ(post("/check", body).body, "result_OK");
    EXPECT_EQ(post("/check", body).body, "result_OK");
    EXPECT_EQ(count("HeadCheckOtloj"), 4);
    // A key of 201 characters is refused outright.
    EXPECT_EQ(post("/check", body, {{"Idempotency-Key", std::string(201, 'x')}}).body,
              "result_Error");
}

TEST_F(WebHandlerTest, ReportsRunThroughTheRunner) {
    using Kind = ReportRunner::Kind;
    const HttpResponse z = post("/report", R"({"report":[{"k":"Z","n":2}]})");
    EXPECT_EQ(z.status, 200);
    EXPECT_TRUE(z.body.isEmpty());
    // Lowercase "z" and "Q" without a number run nothing, and the post is still answered with an
    // empty body.
    EXPECT_EQ(post("/report", R"({"report":[{"k":"z","n":2},{"k":"Q"}]})").body, "");
    // A registrar number given as the string "1" is accepted, so this runs X on 1 and then Z on 1.
    EXPECT_EQ(post("/report", R"({"report":[{"k":"X","n":"1"},{"k":"Z","n":1}]})").body, "");
    EXPECT_EQ(post("/report", "").body, "");
    ASSERT_EQ(runner.runs.size(), 3u);
    EXPECT_EQ(runner.runs[0], std::make_pair(Kind::Z, 2));
    EXPECT_EQ(runner.runs[1], std::make_pair(Kind::X, 1));
    EXPECT_EQ(runner.runs[2], std::make_pair(Kind::Z, 1));

    // A bad registrar number anywhere runs nothing.
    EXPECT_EQ(post("/report", R"({"report":[{"k":"X","n":1},{"k":"Z","n":"два"}]})").body,
              "result_Error");
    EXPECT_EQ(post("/report", "[1]").body, "result_Error");
    EXPECT_EQ(runner.runs.size(), 3u);
    runner.answer = false;
    EXPECT_EQ(post("/report", R"({"report":[{"k":"X","n":1}]})").body, "result_Error");
    EXPECT_EQ(queueRows(), 0);
}

} // namespace
