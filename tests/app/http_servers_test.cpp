/*
 * Exercises HttpServers wired to an Engine the way the programs wire them. SetUp writes web
 * settings with a free port into a fresh data folder. start() builds the production tick steps,
 * replaces only the report steps, attaches the servers and starts the engine. report() posts JSON
 * to /report over a local client. The tests check that start-up launches only the web server and
 * that reports run on the engine thread. They also check that a reload moves ports while running,
 * that requests never resume polling the operator stopped, and that stopAll returns while a report
 * waits behind a busy engine job.
 */
#include "app/engine.h"
#include "app/http_servers.h"
#include "app/production_steps.h"
#include "common/data_dir.h"
#include "db/settings_record.h"
#include "support/http_client.h"
#include "support/temp_dir.h"

#include <QTcpServer>
#include <QThread>
#include <atomic>
#include <chrono>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Port 0 makes the OS pick a free port. The probe closes when it goes out of scope, so the port is
// only likely to be free, not reserved, by the time a server binds it.
int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0); // the servers listen on every address
    return probe.serverPort();
}

// The servers as the programs wire them: started by the engine's start-up, stopped at its
// exit, reports run as engine jobs.
class HttpServersTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(datadir::prepare(dir.path(), &error));
        webPort = freePort();
        auto db = Database::open(dir.filePath("db.sqlite"), dir.path(), "setup", &error);
        ASSERT_TRUE(db) << error.toStdString();
        SettingsRecord s = loadSettings(db->connection());
        s.webActiv = true;
        s.webPort = webPort;
        s.Interval = 0;
        saveSettings(db->connection(), s);
    }

    void start(TickSteps extra = {}) {
        TickSteps steps = productionTickSteps(&servers);
        // A default TickSteps has empty report steps, so start() with no argument runs with no Z
        // or X report step at all.
        steps.zReport = extra.zReport;
        steps.xReport = extra.xReport;
        engine = std::make_unique<Engine>(dir.path(), &log, steps);
        // Attached before engine->start(), because the servers are started by the engine's
        // start-up.
        servers.attach(engine.get(), steps);
        engine->start();
        engine->call([](ServerContext&) { return 0; }).get(); // start-up has finished
    }

    std::optional<HttpAnswer> report(const char* body) const {
        HttpClient c(webPort);
        // A 20 s wait lets a report held behind a busy engine job still get an answer rather than
        // a client timeout, which the last test relies on.
        c.setTimeout(20s);
        return c.post("/report", body);
    }

    TempDataDir dir;
    MonitorLog log;
    // Members are constructed in declaration order: servers after dir and log, which it takes.
    // engine is declared last, so it is destroyed first.
    HttpServers servers{dir.path(), &log};
    std::unique_ptr<Engine> engine;
    int webPort = 0;
};

TEST_F(HttpServersTest, StartUpStartsTheWebServerAndReportsRunOnTheEngine) {
    std::atomic<int> zOn{0};
    std::atomic<bool> onWorkThread{false};
    TickSteps steps;
    steps.zReport = [&](ServerContext& ctx, int num) {
        zOn = num;
        // True only if the step got a database and ran on the thread named "engine", not on the
        // HTTP thread.
        onWorkThread = ctx.db != nullptr && QThread::currentThread()->objectName() == "engine";
    };
    start(steps);
    EXPECT_TRUE(servers.webRunning());
    EXPECT_FALSE(servers.mobileRunning());

    // Each report entry is {k, n}: kind "Z" with n 2 must reach zReport as num 2, and success
    // answers 200 with an empty body.
    const auto z = report(R"({"report":[{"k":"Z","n":2}]})");
    ASSERT_TRUE(z);
    EXPECT_EQ(z->status, 200);
    EXPECT_TRUE(z->body.empty());
    EXPECT_EQ(zOn, 2);
    EXPECT_TRUE(onWorkThread);
    // Without an X report step the request does nothing and says nothing.
    const auto x = report(R"({"report":[{"k":"X","n":1}]})");
    ASSERT_TRUE(x);
    EXPECT_TRUE(x->body.empty());

    engine->shutdown();
    // Shutdown runs the exit path, which stops the web server.
    EXPECT_FALSE(servers.webRunning());
}

TEST_F(HttpServersTest, ChangedPortsTakeEffectWhileTheServerRuns) {
    start();
    const int newPort = freePort();
    {
        QString error;
        auto db = Database::open(dir.filePath("db.sqlite"), dir.path(), "change", &error);
        ASSERT_TRUE(db) << error.toStdString();
        SettingsRecord s = loadSettings(db->connection());
        s.webPort = newPort;
        // Turning on webPosActiv with a port of its own makes the reload start the mobile server
        // too, which start-up left off.
        s.webPosActiv = true;
        s.webPosPort = freePort();
        saveSettings(db->connection(), s);
    }
    std::promise<void> applied;
    engine->reload([&] { applied.set_value(); });
    // reload runs the callback once the new settings are applied, so the checks below see the new
    // ports.
    applied.get_future().wait();
    EXPECT_TRUE(servers.webRunning());
    EXPECT_TRUE(servers.mobileRunning());
    const auto answer = HttpClient(newPort).post("/check", "");
    ASSERT_TRUE(answer) << "the web server listens on its new port";
    EXPECT_EQ(answer->body, "result_OK");
    // The old port no longer answers, so post returns an empty optional.
    EXPECT_FALSE(HttpClient(webPort).post("/check", ""));
}

TEST_F(HttpServersTest, ARequestNeverRestartsPollingTheOperatorStopped) {
    start();
    engine->stopService();
    ASSERT_TRUE(report(R"({"report":[{"k":"Z","n":1}]})"));
    ASSERT_TRUE(
        HttpClient(webPort).post("/check", R"({"head":[{"a":1,"b":"","c":0}],"end":[{"a":0}]})"));
    // Waits for any job the two requests queued to finish before reading isPolling.
    engine->call([](ServerContext&) { return 0; }).get();
    EXPECT_FALSE(engine->isPolling());
}

TEST_F(HttpServersTest, ExitDoesNotWaitForAReportStuckBehindTheEngine) {
    std::atomic<bool> release{false};
    start();
    // The engine is busy; a report request waits behind that job.
    engine->post([&](ServerContext&) {
        while (!release) {
            std::this_thread::sleep_for(5ms);
        }
    });
    std::thread request([&] {
        const auto res = report(R"({"report":[{"k":"Z","n":1}]})");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body, "result_Error");
    });
    // Gives the request time to reach the server and queue behind the busy job before the servers
    // stop.
    std::this_thread::sleep_for(200ms);
    std::thread exit([&] {
        servers.stopAll(); // what exit does first, on the work thread
    });
    exit.join();
    // Both joins come before release: the answer must arrive while the engine is still held, or
    // the test hangs here.
    request.join();
    release = true;
    engine->shutdown();
}

} // namespace
