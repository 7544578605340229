/*
 * Exercises Engine, which runs start-up, a polling tick and queued jobs on a work thread of its
 * own. The steps of a tick are std::function fields of TickSteps, replaced here by counters and
 * stubs. A test first shapes the data folder through its own database connection. It then
 * constructs the engine, calls start(), and waits on a job, because jobs run only after start-up.
 * call() returns a future and post() a bool, and both are refused after shutdown(). The checks
 * read the MonitorLog's lines, signals connected with Qt::DirectConnection, and isPolling().
 */
#include "app/engine.h"
#include "app/tick.h"
#include "common/data_dir.h"
#include "db/deployment_settings.h"
#include "db/pos_record.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A data folder whose settings and registrar rows a test sets before the engine starts.
class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(datadir::prepare(dir.path(), &error));
    }

    // Opens a separate connection named setup, hands it to change and drops it at the end of the
    // scope, so an engine built afterwards reads the changed rows.
    void configure(const std::function<void(const QSqlDatabase&)>& change) {
        QString error;
        auto db = Database::open(dir.filePath("db.sqlite"), dir.path(), "setup", &error);
        ASSERT_TRUE(db) << error.toStdString();
        change(db->connection());
    }
    // Reads the stored settings, changes only Interval (in seconds) and writes them back, leaving
    // every other setting as it was.
    void setInterval(int seconds) {
        configure([seconds](const QSqlDatabase& db) {
            SettingsRecord s = loadSettings(db);
            s.Interval = seconds;
            saveSettings(db, s);
        });
    }

    // Waits until the engine has finished start-up (jobs wait for it).
    void waitStarted(Engine& engine) {
        engine.call([](ServerContext&) { return 0; }).get();
    }

    // Checks the condition every 20 ms and returns false once the limit has passed; a condition
    // that is already true returns at once.
    static bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    TempDataDir dir;
    MonitorLog log;
};

TEST_F(EngineTest, StartupLinesComeInOrder) {
    configure([](const QSqlDatabase& db) {
        PosRecord other;
        other.type_pos = 0; // counted, never opened
        savePos(db, other);
    });
    Engine engine(dir.path(), &log, TickSteps{});
    engine.start();
    waitStarted(engine);
    const QStringList lines = log.lines();
    // At least seven lines in this order: data folder, two driver lines, version, start time,
    // interval and device count. The probe lines come last.
    ASSERT_GE(lines.size(), 7);
    EXPECT_EQ(lines[0], "Папка данных - " + QDir::toNativeSeparators(dir.path()));
    EXPECT_EQ(lines[1], "Подключен драйвер Штрих-М");
    EXPECT_EQ(lines[2], "Подключен драйвер Атол 10.х");
    EXPECT_EQ(lines[3], "Версия программы - 1.0.0");
    // The start time has the shape dd.mm.yyyy - hh:mm:ss, so only its shape is checked.
    EXPECT_TRUE(
        QRegularExpression("^Начало работы - \\d\\d\\.\\d\\d\\.\\d{4} - \\d\\d:\\d\\d:\\d\\d$")
            .match(lines[4])
            .hasMatch())
        << lines[4].toStdString();
    EXPECT_EQ(lines[5], "Установлен интервал опроса файлов - 5с.");
    EXPECT_EQ(lines[6], "Количество зарегистрированных в системе логических устройств - 2шт.");
    // With the default steps, start-up ends with the probe line followed by its failure line.
    EXPECT_EQ(lines.mid(lines.size() - 2),
              QStringList({"Проверка связи с сервером", "Нет связи с сервером статистики"}));
    EXPECT_TRUE(engine.isPolling());
}

TEST_F(EngineTest, MissingDriversAreReportedAndTheirRegistrarsSkipped) {
    configure([](const QSqlDatabase& db) { QSqlQuery(db).exec(R"(DELETE FROM "POS")"); });
    // The variable is process-wide, so it is cleared again once start-up has finished; later tests
    // get their drivers back.
    qputenv("TAMBLO_CHECK_NO_DRIVER", "all");
    Engine engine(dir.path(), &log, TickSteps{});
    engine.start();
    waitStarted(engine);
    qunsetenv("TAMBLO_CHECK_NO_DRIVER");
    const QStringList lines = log.lines();
    // Each missing driver's error takes the position its connected line would have had.
    EXPECT_EQ(lines[1], "Ошибка. Не зарегистрирован драйвер Штрих-М");
    EXPECT_EQ(lines[2], "Ошибка. Не зарегистрирован драйвер Атол 10.х");
    EXPECT_TRUE(
        lines.contains("Количество зарегистрированных в системе логических устройств - 0шт."));
}

TEST_F(EngineTest, ReachableServerKeepsCloudSettingAndUnreachableSwitchesItOff) {
    // Both cases share one folder, so active_cloud is set back to true before each; the stubbed
    // probe alone decides whether it stays on.
    for (const bool reachable : {true, false}) {
        configure([](const QSqlDatabase& db) {
            SettingsRecord s = loadSettings(db);
            s.active_cloud = true;
            saveSettings(db, s);
        });
        TickSteps steps;
        steps.probe = [reachable](ServerContext&) { return reachable; };
        MonitorLog log; // one per case
        Engine engine(dir.path(), &log, steps);
        engine.start();
        // Reading the setting through call() runs on the work thread after start-up, so it sees
        // what the start-up probe did to it.
        const bool cloud =
            engine.call([](ServerContext& ctx) { return ctx.settings().active_cloud; }).get();
        EXPECT_EQ(cloud, reachable);
        EXPECT_EQ(log.contains("Связь с сервером статистики успешна"), reachable);
    }
}

TEST_F(EngineTest, TickRunsItsStepsInOrderAndComposesTheHint) {
    // A 1 s interval gives at least two ticks within the 5 s wait.
    setInterval(1);
    configure([](const QSqlDatabase& db) {
        SettingsRecord s = loadSettings(db);
        s.webActiv = true;
        saveSettings(db, s);
    });
    // calls and hint are written from the work thread and read here, so both go through this
    // mutex.
    std::mutex mutex;
    QStringList calls;
    auto record = [&](const QString& name) {
        std::lock_guard lock(mutex);
        calls << name;
    };
    TickSteps steps;
    bool cloud = false;
    steps.runQueue = [&](ServerContext&) { record("queue"); };
    steps.scanFolder = [&](ServerContext&) { record("scan"); };
    steps.probe = [&](ServerContext& ctx) {
        record("probe");
        if (!cloud) { // the start-up probe: switch the cloud exchange on for the ticks
            cloud = true;
            SettingsRecord s = ctx.settings();
            s.active_cloud = true;
            // Saving through ctx.sql() is what brings printCloudOrders into the ticks; this first
            // probe runs at start-up, before any tick.
            saveSettings(ctx.sql(), s);
        }
        return true;
    };
    steps.printCloudOrders = [&](ServerContext&) {
        record("cloud");
        throw std::runtime_error("cloud down"); // swallowed: polling goes on
    };
    Engine engine(dir.path(), &log, steps);
    QString hint;
    // DirectConnection runs the slot on the emitting work thread; a queued slot would need an
    // event loop on this thread, which the test never runs.
    QObject::connect(
        &engine, &Engine::trayHintChanged, &engine,
        [&](const QString& h) {
            std::lock_guard lock(mutex);
            hint = h;
        },
        Qt::DirectConnection);
    engine.start();
    ASSERT_TRUE(waitFor(
        [&] {
            std::lock_guard lock(mutex);
            // A second cloud call proves that the tick after the thrown error still ran.
            return calls.count("cloud") >= 2;
        },
        5s));
    engine.shutdown();
    std::lock_guard lock(mutex);
    // The start-up probe comes first, then one full tick: queue, scan, probe, cloud.
    EXPECT_EQ(calls.mid(0, 5), QStringList({"probe", "queue", "scan", "probe", "cloud"}));
    // The web line comes from webActiv and the cloud line from the probe's save, so all three
    // lines appear, joined by \r.
    EXPECT_EQ(hint, "Чек сервер - вкл.\rWeb сервер - вкл.\rОбмен с облаком - вкл.");
}

TEST_F(EngineTest, AnErrorEscapingATickStopsPollingUntilTheOperatorStartsIt) {
    setInterval(1);
    std::atomic<int> scans{0};
    std::atomic<bool> fail{true};
    TickSteps steps;
    // Every scan throws while fail is set, and the error escapes the tick.
    steps.scanFolder = [&](ServerContext&) {
        ++scans;
        if (fail) {
            throw std::runtime_error("файл заблокирован");
        }
    };
    Engine engine(dir.path(), &log, steps);
    std::atomic<int> errors{0};
    QObject::connect(
        &engine, &Engine::errorRaised, &engine, [&](const QString&) { ++errors; },
        Qt::DirectConnection);
    engine.start();
    // errorRaised fires once for the escaped error, and polling turns off.
    ASSERT_TRUE(waitFor([&] { return errors == 1; }, 5s));
    EXPECT_FALSE(engine.isPolling());
    const QStringList lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const QString& l) { return l.contains("файл заблокирован"); }));
    // 1.5 s is longer than the 1 s interval, so a timer that was still running would have scanned
    // again.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(scans, 1) << "no tick while stopped";

    fail = false;
    // With fail cleared, startService restarts polling and logs the service start line, and the
    // next scan succeeds.
    engine.startService();
    ASSERT_TRUE(waitFor([&] { return scans >= 2; }, 5s));
    EXPECT_TRUE(engine.isPolling());
    const QStringList after = log.lines();
    EXPECT_TRUE(std::any_of(after.begin(), after.end(), [](const QString& l) {
        return l.startsWith("Запустили работу службы - ");
    }));
}

TEST_F(EngineTest, IntervalZeroNeverTicksAndAnInvalidOneDoesNotCrash) {
    struct Case {
        int interval;
        bool polling;
        const char* line;
    };
    // Interval 0 is accepted and polling counts as on, yet no scan runs, not even right after
    // start-up. -5 and 3000000 are rejected with the logged error, and polling stays off.
    for (const Case c :
         {Case{0, true, "Установлен интервал опроса файлов - 0с."},
          Case{-5, false,
               "Ошибка. Недопустимый интервал опроса файлов - -5с. Опрос файлов не запущен."},
          Case{3000000, false,
               "Ошибка. Недопустимый интервал опроса файлов - 3000000с. Опрос файлов не "
               "запущен."}}) {
        setInterval(c.interval);
        std::atomic<int> scans{0};
        TickSteps steps;
        steps.scanFolder = [&](ServerContext&) { ++scans; };
        // Every case writes to the fixture's log, but the three expected lines differ, so a match
        // cannot come from an earlier case.
        Engine engine(dir.path(), &log, steps);
        engine.start();
        waitStarted(engine);
        // 300 ms gives an immediate first tick time to show up, and with these intervals none may.
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(scans, 0) << c.interval;
        EXPECT_EQ(engine.isPolling(), c.polling) << c.interval;
        EXPECT_TRUE(log.contains(QString::fromUtf8(c.line))) << c.interval;
    }
}

TEST_F(EngineTest, JobsFromOtherThreadsRunOneAtATime) {
    Engine engine(dir.path(), &log, TickSteps{});
    engine.start();
    std::atomic<int> running{0};
    std::atomic<int> maxRunning{0};
    std::vector<std::future<int>> results;
    std::vector<std::thread> senders;
    std::mutex mutex;
    for (int t = 0; t < 4; ++t) {
        // Four sender threads queue one job each; every job tracks how many jobs run at once while
        // it sleeps 20 ms.
        senders.emplace_back([&, t] {
            auto f = engine.call([&, t](ServerContext&) {
                const int now = ++running;
                maxRunning = std::max(maxRunning.load(), now);
                std::this_thread::sleep_for(20ms);
                --running;
                return t;
            });
            std::lock_guard lock(mutex);
            results.push_back(std::move(f));
        });
    }
    for (auto& s : senders) {
        s.join();
    }
    int sum = 0;
    for (auto& f : results) {
        sum += f.get();
    }
    // The sum 0+1+2+3 = 6 shows each job ran once and its future carried its own value; maxRunning
    // 1 shows no two jobs overlapped.
    EXPECT_EQ(sum, 0 + 1 + 2 + 3);
    EXPECT_EQ(maxRunning, 1);
}

TEST_F(EngineTest, JobsAfterShutdownAreRefusedNotRunOnAClosedDatabase) {
    Engine engine(dir.path(), &log, TickSteps{});
    engine.start();
    waitStarted(engine);
    engine.shutdown();
    std::atomic<bool> ran{false};
    // post reports the refusal with false; the future from call holds no value, so get() throws
    // std::future_error, and neither job ever runs.
    EXPECT_FALSE(engine.post([&](ServerContext&) { ran = true; }));
    auto result = engine.call([&](ServerContext& ctx) {
        ran = true;
        return ctx.settings().Interval;
    });
    EXPECT_THROW(result.get(), std::future_error);
    EXPECT_FALSE(ran);
}

// The program exits right after shutdown() and frees global state (its own, the TLS library's)
// that the work thread's thread-local destructors may still use: the thread has to be over,
// those destructors included, when shutdown() returns.
namespace {
// The destructor sleeps 200 ms before setting the flag, so a shutdown that returned before the
// thread had finished would still see false.
struct SlowThreadLocal {
    std::atomic<bool>* destroyed = nullptr;
    ~SlowThreadLocal() {
        if (destroyed) {
            std::this_thread::sleep_for(200ms);
            *destroyed = true;
        }
    }
};
// Each thread has its own instance; only the work thread's gets a pointer, so every other thread's
// copy does nothing when destroyed.
thread_local SlowThreadLocal t_slow;
} // namespace

TEST_F(EngineTest, ShutdownReturnsWhenTheWorkThreadHasEndedItsThreadLocalsIncluded) {
    std::atomic<bool> destroyed{false};
    Engine engine(dir.path(), &log, TickSteps{});
    engine.start();
    // Posted before start-up ends; because jobs wait for start-up, it still runs on the work
    // thread.
    EXPECT_TRUE(engine.post([&](ServerContext&) { t_slow.destroyed = &destroyed; }));
    waitStarted(engine);
    engine.shutdown();
    EXPECT_TRUE(destroyed);
}

TEST_F(EngineTest, TheFirstTickComesRightAfterStartUp) {
    // With a 60 s interval, a scan within 5 s can only be the immediate first tick, and 300 ms
    // later there must still be only one.
    setInterval(60);
    std::atomic<int> scans{0};
    TickSteps steps;
    steps.scanFolder = [&](ServerContext&) { ++scans; };
    Engine engine(dir.path(), &log, steps);
    engine.start();
    EXPECT_TRUE(waitFor([&] { return scans == 1; }, 5s)) << "not an Interval later";
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(scans, 1);
}

TEST_F(EngineTest, StartingTheServiceWithAnInvalidIntervalSaysPollingDoesNotRun) {
    setInterval(60);
    Engine engine(dir.path(), &log, TickSteps{});
    engine.start();
    waitStarted(engine);
    // Polling is stopped before the interval is broken, so it is startService, not start-up, that
    // meets the bad value.
    engine.stopService();
    // The change goes through a job, so it is saved on the engine's own connection, and get()
    // waits until it is saved.
    engine
        .call([](ServerContext& ctx) {
            SettingsRecord s = ctx.settings();
            s.Interval = -1;
            return saveSettings(ctx.sql(), s);
        })
        .get();
    engine.startService();
    EXPECT_TRUE(waitFor(
        [&] {
            return log.contains(
                "Ошибка. Недопустимый интервал опроса файлов - -1с. Опрос файлов не запущен.");
        },
        5s))
        << log.lines().join("\n").toStdString();
    EXPECT_FALSE(engine.isPolling());
    const QStringList lines = log.lines();
    // No service start line is logged when the interval is refused.
    EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l.startsWith("Запустили работу службы - ");
    }));
}

TEST_F(EngineTest, AStatisticsHostThatDoesNotResolveIsLoggedOnce) {
    setInterval(1);
    configure([](const QSqlDatabase& db) {
        // The .invalid domain never resolves, so every probe meets the same resolve failure.
        setDeploymentValue(db, DeploymentKey::CloudHost, "no-such-host.invalid");
    });
    std::atomic<int> scans{0};
    TickSteps steps;
    steps.scanFolder = [&](ServerContext&) { ++scans; };
    Engine engine(dir.path(), &log, steps);
    engine.start();
    ASSERT_TRUE(waitFor([&] { return scans >= 2; }, 5s)); // probed at start-up and each tick
    engine.shutdown();
    // At least three probes ran (start-up and two ticks), yet the resolve failure is logged only
    // once, while the plain no-connection line still appears.
    EXPECT_EQ(log.lines().count("Не удалось определить адрес сервера статистики - "
                                "no-such-host.invalid"),
              1);
    EXPECT_TRUE(log.contains("Нет связи с сервером статистики"));
}

TEST(TrayHint, IsTheServerLineAndTheServersThatAreOn) {
    // The first argument adds the web line and the second the cloud line; the server line leads
    // every hint shown, and lines are joined with \r.
    EXPECT_EQ(trayHint(false, false), "Чек сервер - вкл.");
    EXPECT_EQ(trayHint(true, false), "Чек сервер - вкл.\rWeb сервер - вкл.");
    EXPECT_EQ(trayHint(false, true), "Чек сервер - вкл.\rОбмен с облаком - вкл.");
}

} // namespace

// The update timer is the engine's second timer: its first check comes right after start-up
// (the waits are scaled to 0 here), and a version other than this one is announced. The cloud
// connection is closed on the work thread at the end.
TEST(EngineUpdates, FirstCheckRightAfterStartUpAndTheCloudClosedAtShutdown) {
    TempDataDir dir;
    MonitorLog log;
    QString error;
    ASSERT_TRUE(datadir::prepare(dir.path(), &error));
    std::atomic<int> checks{0};
    std::atomic<int> announced{0};
    std::atomic<bool> closedOnWorkThread{false};
    TickSteps steps;
    // The probe always fails, and checkUpdate returning true is what makes the engine announce an
    // update.
    steps.probe = [](ServerContext&) { return false; };
    steps.checkUpdate = [&](ServerContext&) {
        ++checks;
        return true;
    };
    steps.closeCloud = [&](ServerContext&) {
        // True only when the call runs on the thread named engine.
        closedOnWorkThread = QThread::currentThread()->objectName() == "engine";
    };
    {
        Engine engine(dir.path(), &log, steps);
        QObject::connect(
            &engine, &Engine::updateAvailable, &engine, [&] { ++announced; }, Qt::DirectConnection);
        engine.start();
        const auto end = std::chrono::steady_clock::now() + 10s;
        // Waits up to 10 s for the announcement.
        while (announced == 0 && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(20ms);
        }
        // Exactly one check was made, so no second check came within the wait.
        EXPECT_EQ(checks, 1);
        EXPECT_EQ(announced, 1);
        closedOnWorkThread = false; // start-up closed it once (the server did not answer)
    }
    // Leaving the block destroyed the engine without a shutdown() call, so this closeCloud came
    // from its destruction, on the work thread.
    EXPECT_TRUE(closedOnWorkThread);
}
