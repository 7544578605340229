#include "app/engine.h"
#include "app/service_notifier.h"
#include "common/data_dir.h"
#include "common/monitor_log.h"
#include "support/notify_socket.h"
#include "support/temp_dir.h"

#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr auto kGenerous = 20s;

// The engine with a notifier whose systemd is a socket of the test, and a watchdog of 200 ms:
// the work thread pings every 100 ms while it is free.
class ServiceWatchdog : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(datadir::prepare(dir.path(), &error));
        ASSERT_TRUE(systemd.isBound());
        // sd_notify reads NOTIFY_SOCKET at every call: set for the whole test.
        qputenv("NOTIFY_SOCKET", systemd.path().toLocal8Bit());
        qputenv("WATCHDOG_USEC", "200000");
        notifier = std::make_unique<ServiceNotifier>();
        notifier->attach(engine);
        engine.start();
    }
    void TearDown() override {
        engine.shutdown();
        qunsetenv("NOTIFY_SOCKET");
        qunsetenv("WATCHDOG_USEC");
    }

    TempDataDir dir;
    NotifySocket systemd{dir.filePath("notify")};
    MonitorLog log;
    Engine engine{dir.path(), &log, TickSteps{}};
    std::unique_ptr<ServiceNotifier> notifier;
};

TEST_F(ServiceWatchdog, GoesSilentWhileTheWorkThreadIsHeldUpAndComesBackAfter) {
    ASSERT_TRUE(notifier->enabled() && notifier->watchdog());
    EXPECT_EQ(notifier->beatPeriodMs(), 100);
    ASSERT_TRUE(systemd.waitFor("READY=1", kGenerous));
    ASSERT_TRUE(systemd.waitFor("WATCHDOG=1", kGenerous));

    // A job that never returns until the test lets it: a driver call that hangs.
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    engine.post([&started, released](ServerContext&) {
        started.set_value();
        released.wait();
    });
    started.get_future().wait();
    // What was sent before the job began has arrived (a datagram is in the socket once sent).
    systemd.drain();
    EXPECT_FALSE(systemd.waitFor("WATCHDOG=1", 1s)) << "ten periods held up, and not one ping";

    release.set_value();
    EXPECT_TRUE(systemd.waitFor("WATCHDOG=1", kGenerous));
    notifier->stopping();
    EXPECT_TRUE(systemd.waitFor("STOPPING=1", kGenerous));
}

TEST_F(ServiceWatchdog, GoesSilentWhileARegistrarsLaneIsHeldUpAndComesBackAfter) {
    ASSERT_TRUE(systemd.waitFor("WATCHDOG=1", kGenerous));
    // Registrar 1 of a new data folder has a lane: a driver call there that hangs.
    std::promise<void> started;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(engine.postToRegistrar(1, [&started, released](ServerContext&) {
        started.set_value();
        released.wait();
    }));
    started.get_future().wait();
    // The work thread stays free meanwhile, and pings until the lane has been held up for the
    // watchdog's time; then not one.
    std::this_thread::sleep_for(400ms);
    systemd.drain();
    EXPECT_FALSE(systemd.waitFor("WATCHDOG=1", 1s)) << "a lane held up, and still pings";

    release.set_value();
    EXPECT_TRUE(systemd.waitFor("WATCHDOG=1", kGenerous));
}

TEST_F(ServiceWatchdog, ALongBatchThatMovesOnKeepsItFed) {
    ASSERT_TRUE(systemd.waitFor("READY=1", kGenerous));
    // A batch that lets waiting jobs run between its files, as the folder batches do, and goes
    // on until the test has seen a ping: the ping can only have come from between the files.
    std::promise<void> started;
    std::promise<void> finished;
    std::atomic<bool> seen{false};
    engine.post([&](ServerContext& ctx) {
        started.set_value();
        for (int file = 0; file < 400 && !seen; ++file) {
            std::this_thread::sleep_for(50ms);
            ctx.runWaitingJobs();
        }
        finished.set_value();
    });
    started.get_future().wait();
    systemd.drain();
    EXPECT_TRUE(systemd.waitFor("WATCHDOG=1", kGenerous));
    seen = true;
    finished.get_future().wait();
}

} // namespace
