// tamblo-checkd as a service of a shop chain: systemd's notify protocol, the metrics, and the
// installation's settings file.
#include "checkd_fixture.h"

#include "common/cp1251.h"
#include "support/http_client.h"
#include "support/notify_socket.h"

#include <QFile>
#include <QRegularExpression>

namespace e2e {
namespace {

using namespace std::chrono_literals;

// Builds the JSON body for /check: one head for registrar 1 with the given doc, one item of 70 and
// a cash payment of 70, so the total and the payment agree.
std::string webReceipt(const std::string& doc) {
    return R"({"head":[{"pos":1,"doc":")" + doc +
           R"(","type":0,"mail":"","shop":0,"pwd":"","tax":0,"inn":"","name":""}],)"
           R"("goods":[{"c":"100","n":"Хлеб","q":1,"p":70,"d":1,"t":4,"disc":0,"s":70,"m":"",)"
           R"("s1":4,"s2":1}],"end":[{"cash":70}]})";
}

// Builds the /checkMOB body: records end with ';' and fields are split by '|', and the goods line
// sells 2 at 50 for 100.
std::string mobileReceipt() {
    std::string body = "head|1|M-5|0||0|||0||;goods|500|Чай|2|50|1|4|0|100||4|1;end|100";
    // Fifteen passes (k from 2 to 16) add fifteen zero fields after the cash sum of 100, so the
    // end line has sixteen fields in all.
    for (int k = 2; k <= 16; ++k) {
        body += "|0";
    }
    return body + ";";
}

// The samples of a metrics answer: "name{labels}" -> value.
std::map<QString, QString> samples(const std::string& text) {
    // A later line with the same key overwrites an earlier one.
    std::map<QString, QString> values;
    for (const QString& line : QString::fromStdString(text).split(u'\n', Qt::SkipEmptyParts)) {
        // Lines starting with '#' are HELP and TYPE comments, not samples.
        if (line.startsWith(u'#')) {
            continue;
        }
        // The split is at the last space, so a space inside the labels stays in the key. A line
        // with no space gives -1 here, and both left and mid then return the whole line.
        const qsizetype space = line.lastIndexOf(u' ');
        values[line.left(space)] = line.mid(space + 1);
    }
    return values;
}

// Adds one row-counting helper to the common fixture.
class Service : public CheckdTest {
protected:
    // The table name is pasted between double quotes, so it must be a plain table name.
    int count(const char* table) const {
        return m_data.scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)).toInt();
    }
};

TEST_F(Service, TellsSystemdWhenItIsReadyHowItIsAndWhenItStops) {
    // The server reads NOTIFY_SOCKET from its environment and sends its notify messages as
    // datagrams to this socket.
    NotifySocket systemd(m_tmp.filePath("notify"));
    ASSERT_TRUE(systemd.isBound());
    // A watchdog of 400 ms: the work thread pings every 200 ms.
    ASSERT_TRUE(
        m_server.start(m_data.path(), {"NOTIFY_SOCKET=" + systemd.path(), "WATCHDOG_USEC=400000"}));
    ASSERT_TRUE(m_server.waitForLine(kStartupDone)) << m_server.transcript();

    // The first message must carry READY, WATCHDOG and the STATUS line together.
    const std::optional<QStringList> first = systemd.next(std::chrono::milliseconds(kWaitMs));
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->contains("READY=1")) << first->join(' ').toStdString();
    EXPECT_TRUE(first->contains("WATCHDOG=1"));
    EXPECT_TRUE(first->contains("STATUS=Опрос включён. Файлов во входной папке - 0, чеков в "
                                "очереди - 0, касс на связи - 1 из 1"))
        << first->join('\n').toStdString();
    // The watchdog goes on being fed; ready is said once.
    QStringList later;
    // Three more pings show the watchdog keeps being fed. Each wait adds the messages it saw to
    // later, so READY=1 can be looked for across all of them.
    for (int ping = 0; ping < 3; ++ping) {
        ASSERT_TRUE(systemd.waitFor("WATCHDOG=1", std::chrono::milliseconds(kWaitMs), &later));
    }
    EXPECT_FALSE(later.contains("READY=1"));

    // A file waiting shows in the status once the poll has not taken it yet: polling stopped.
    ASSERT_EQ(runTool("tamblo-checkd", {"--data-dir", m_data.path(), "polling", "stop"}).exitCode,
              0);
    // Polling is stopped, so the file stays in the input folder and the status must count one file
    // waiting.
    m_data.dropInput("ch_1.txt", oneItemReceipt(10, "1"));
    EXPECT_TRUE(systemd.waitFor("STATUS=Опрос остановлен. Файлов во входной папке - 1, чеков в "
                                "очереди - 0, касс на связи - 1 из 1",
                                std::chrono::milliseconds(kWaitMs)));

    // A clean stop returns 0, and STOPPING=1 must then arrive within one second.
    EXPECT_EQ(m_server.stop(), 0) << m_server.transcript();
    EXPECT_TRUE(systemd.waitFor("STOPPING=1", 1000ms));
}

TEST_F(Service, MetricsCountTheReceiptsOfEachSourceAndKeepThemOverARestart) {
    // The token is given on standard input. The requests below send it as a Bearer header, to the
    // receipt paths and to /metrics alike.
    ASSERT_EQ(runTool("tamblo-checkd",
                      {"--data-dir", m_data.path(), "secrets", "set", "HTTP_TOKEN"},
                      "metrics-token\n")
                  .exitCode,
              0);
    ASSERT_TRUE(m_data.exec(R"(INSERT INTO "cashiers" ("nn", "FIO", "password", "inn", "noSync")
                               VALUES (2, 'Сидорова', 2222, 0, 0))"));
    ASSERT_TRUE(m_data.exec(R"(INSERT INTO "iniCashiers" ("noClosePodbor", "summPosition",
                               "code_cash", "num_pos") VALUES (1, 1, 2, 1))"));
    // The web port takes the JSON /check receipts and the mobile port takes the text /checkMOB
    // receipts.
    const int web = m_data.enableServer(true);
    const int mobile = m_data.enableServer(false);
    startServer();
    const HttpHeaders token{{"Authorization", "Bearer metrics-token"}};

    m_data.dropInput("ch_1.txt", oneItemReceipt(11, "1"));
    m_data.dropInput("ch_2.txt", oneItemReceipt(12, "2"));
    // A receipt for a registrar that is not in the list fails; its sender takes it back.
    m_data.dropInput("ch_3.txt", receiptFile({"head|9|3|0||0||0||", "goods|1|Хлеб|1|5|1|4|0|5||4|1",
                                              "end|5|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0"}));
    // ch_3 is never archived; its answer in out/ is the sign that it was tried and failed.
    ASSERT_TRUE(m_server.waitUntil([&] {
        return m_data.exists("archive/ch_1.txt") && m_data.exists("archive/ch_2.txt") &&
               m_data.exists("out/ch_3.log");
    })) << m_server.transcript();
    // Until it is removed, the failed file can be tried again. This is why its failure counter is
    // only required to be at least one.
    QFile::remove(m_data.filePath("in/ch_3.txt"));
    EXPECT_EQ(HttpClient(web).post("/check", webReceipt("W-1"), token)->body, "result_OK");
    EXPECT_EQ(HttpClient(mobile).post("/checkMOB", mobileReceipt(), {}, "text/plain")->body,
              "result_OK");
    // Four rows: the two files, the web receipt and the mobile receipt. The failed ch_3 adds none.
    ASSERT_TRUE(m_server.waitUntil([&] { return count("HeadCheck") == 4; }))
        << m_server.transcript();
    // The counts are read only once this table is empty too.
    ASSERT_TRUE(m_server.waitUntil([&] { return count("HeadCheckOtloj") == 0; }));

    // A request without the token is refused.
    const auto refused = HttpClient(web).get("/metrics");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403) << "the web server's token guards the metrics too";

    // The same checks run before and after the restart, so every counter has to survive the
    // process ending.
    const auto expectCounts = [&](const char* when) {
        const auto answer = HttpClient(web).get("/metrics", token);
        ASSERT_TRUE(answer) << when;
        ASSERT_EQ(answer->status, 200) << when;
        EXPECT_EQ(answer->header("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
        const auto m = samples(answer->body);
        // A missing sample reads as "(none)", so its absence can be asserted with an ordinary
        // equality check.
        const auto value = [&m](const char* name) {
            const auto it = m.find(QString::fromUtf8(name));
            return it == m.end() ? QString("(none)") : it->second;
        };
        EXPECT_EQ(value(R"(tamblo_receipts_printed_total{registrar="1",source="file"})"), "2")
            << when << answer->body;
        EXPECT_EQ(value(R"(tamblo_receipts_printed_total{registrar="1",source="web"})"), "1");
        EXPECT_EQ(value(R"(tamblo_receipts_printed_total{registrar="1",source="mobile"})"), "1");
        EXPECT_GE(value(R"(tamblo_receipt_failures_total{registrar="9",source="file"})").toInt(),
                  1);
        // Registrar 1 had no failure from files, so that labelled sample must not exist at all.
        EXPECT_EQ(value(R"(tamblo_receipt_failures_total{registrar="1",source="file"})"), "(none)");
        EXPECT_EQ(value("tamblo_queue_depth"), "0");
        EXPECT_EQ(value(R"(tamblo_files_waiting{kind="receipt"})"), "0");
        EXPECT_EQ(value(R"(tamblo_registrar_up{registrar="1"})"), "1");
        EXPECT_EQ(value(R"(tamblo_paper_out{registrar="1"})"), "0");
        EXPECT_EQ(value(R"(tamblo_journal_undecided{registrar="1"})"), "0");
        EXPECT_GE(value(R"(tamblo_shift_age_seconds{registrar="1"})").toLongLong(), 0);
        EXPECT_GT(value(R"(tamblo_fiscal_storage_days_left{registrar="1"})").toLongLong(), 0);
        // Four printed receipts, each timed once. Every one lands in the 900 bucket as well as
        // +Inf, and the failed one is not counted.
        EXPECT_EQ(value("tamblo_print_seconds_count"), "4");
        EXPECT_EQ(value(R"(tamblo_print_seconds_bucket{le="+Inf"})"), "4");
        EXPECT_EQ(value(R"(tamblo_print_seconds_bucket{le="900"})"), "4");
        EXPECT_NE(value("tamblo_print_seconds_sum"), "(none)");
    };
    expectCounts("while running");
    ASSERT_EQ(m_server.stop(), 0) << m_server.transcript();

    // A new process on the same data directory, so the counters can only come from what the first
    // one stored.
    CheckdProcess restarted;
    ASSERT_TRUE(restarted.start(m_data.path()));
    ASSERT_TRUE(restarted.waitForLine(kStartupDone)) << restarted.transcript();
    expectCounts("after a restart");
    EXPECT_EQ(restarted.stop(), 0) << restarted.transcript();
}

// Checks how the server reads a settings file: secrets, unknown names and lines without '=' are
// each logged with their line number, and environment variables override the file.
TEST_F(Service, TheSettingsFileSetsDeploymentSettingsBelowTheEnvironment) {
    const QString conf = m_tmp.filePath("tamblo-check.conf");
    QFile file(conf);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# the shop's settings\n"
               "input_max_bytes = \"100\"\n"
               "\n"
               "HTTP_TOKEN = in-clear\n"
               "NO_SUCH_SETTING = 1\n"
               "LOG_DAYS 30\n");
    file.close();
    m_data.setIni("Interval", 1);
    ASSERT_TRUE(m_server.start(m_data.path(), {"TAMBLO_CHECK_SETTINGS_FILE=" + conf}));
    ASSERT_TRUE(m_server.waitForLine(kStartupDone)) << m_server.transcript();
    EXPECT_EQ(m_server.count("Файл настроек - " + conf), 1);
    const QString where = "Файл настроек " + conf + ", строка ";
    EXPECT_EQ(m_server.count(where + "4: HTTP_TOKEN - секрет, из файла не берётся; сохраните его "
                                     "командой tamblo-checkd secrets set HTTP_TOKEN"),
              1)
        << m_server.transcript();
    EXPECT_EQ(m_server.count(where + "5: нет такой настройки - NO_SUCH_SETTING"), 1);
    EXPECT_EQ(m_server.count(where + "6: нет знака = (ИМЯ = значение)"), 1);
    // The secret's value must not appear anywhere in the output, even though it was refused.
    EXPECT_FALSE(QString::fromStdString(m_server.transcript()).contains("in-clear"));

    const QByteArray receipt = oneItemReceipt(13, "1");
    // The receipt must be over the 100-byte limit so that the file's setting refuses it. It is
    // moved to in/refused and answered with result -1.
    ASSERT_GT(receipt.size(), 100);
    m_data.dropInput("ch_1.txt", receipt);
    ASSERT_TRUE(m_server.waitUntil([&] { return m_data.exists("in/refused/ch_1.txt"); }))
        << m_server.transcript();
    EXPECT_EQ(m_data.readFile("out/ch_1.log"),
              resultFileBytes(-1, "Файл больше допустимого размера - 100 байт (настройка "
                                  "INPUT_MAX_BYTES). Файл не обработан"));
    ASSERT_EQ(m_server.stop(), 0) << m_server.transcript();

    // The environment stands above the file.
    CheckdProcess restarted;
    // The environment raises the limit to 100000 over the file's 100, so the same receipt is now
    // printed and archived.
    ASSERT_TRUE(restarted.start(m_data.path(), {"TAMBLO_CHECK_SETTINGS_FILE=" + conf,
                                                "TAMBLO_CHECK_INPUT_MAX_BYTES=100000"}));
    ASSERT_TRUE(restarted.waitForLine(kStartupDone)) << restarted.transcript();
    m_data.dropInput("ch_2.txt", receipt);
    ASSERT_TRUE(restarted.waitUntil([&] { return m_data.exists("archive/ch_2.txt"); }))
        << restarted.transcript();
    EXPECT_EQ(restarted.stop(), 0) << restarted.transcript();
}

} // namespace
} // namespace e2e
