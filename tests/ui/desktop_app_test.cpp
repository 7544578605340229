/*
 * Drives the whole desktop program over a real engine on a fresh data folder, checking start-up,
 * the tray menu, themes, opening windows and the control channel that a second start talks to.
 * SetUp prepares the folder. start() builds the engine and then the DesktopApp, which is given a
 * pointer to it, and TearDown destroys them in the reverse order. Most tests call startAndWait,
 * which pumps events until the app reports it has started, then act through tray actions found by
 * object name or by emitting engine signals by hand. Message boxes are caught by CapturedMessages
 * or answered through message_box::setAnswerer, so no test waits on a modal dialog.
 */
#include "app/control_channel.h"
#include "app/engine.h"
#include "common/data_dir.h"
#include "common/monitor_log.h"
#include "db/database.h"
#include "db/settings_record.h"
#include "support/temp_dir.h"
#include "ui/about_window.h"
#include "ui/desktop_app.h"
#include "ui/desktop_windows.h"
#include "ui/monitor_window.h"
#include "ui/running_instance.h"
#include "ui/settings_window.h"
#include "ui/splash_window.h"
#include "ui/supervisor_window.h"
#include "ui/themes.h"
#include "ui/tray_icon.h"
#include "ui_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

// A whole desktop app over a real engine on a fresh data folder. The statistics server is
// never reachable, so nothing leaves the machine.
class DesktopAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        // If datadir::prepare refuses the folder, the test stops here with the reason it gave,
        // before any engine touches the folder.
        ASSERT_TRUE(datadir::prepare(dir.path(), &error)) << error.toStdString();
    }
    void TearDown() override {
        // The app goes first because it was built holding engine.get(). The other order would
        // leave it with a dangling pointer while it shuts down.
        app.reset();
        engine.reset();
        // The palette is set on QApplication, which outlives each test. Without this, a test that
        // switched to the dark or light theme would pass it on to the next test.
        themes::apply(themes::kSystem);
    }

    // Writes the theme into the stored settings before start() runs, through a connection of its
    // own that closes when db goes out of scope, so start-up reads it as a previous run would have
    // left it.
    void storeTheme(int theme) {
        QString error;
        auto db = Database::open(dbPath(), dir.path(), "setup", &error);
        ASSERT_TRUE(db) << error.toStdString();
        SettingsRecord settings = loadSettings(db->connection());
        settings.themes = theme;
        ASSERT_TRUE(saveSettings(db->connection(), settings));
    }

    // Opens a fresh connection on each call, so a poll sees what is in the file. -1 means the
    // database did not open, and it never equals a theme value.
    int storedTheme() {
        QString error;
        auto db = Database::open(dbPath(), dir.path(), "check", &error);
        return db ? loadSettings(db->connection()).themes : -1;
    }

    QString dbPath() const { return QDir(dir.path()).filePath("db.sqlite"); }

    // The engine is built first because the app takes a pointer to it. start() returns with the
    // splash up and the remaining start-up steps still to run on the event loop.
    void start(const QString& showAtStart = {}) {
        TickSteps steps;
        // The probe always fails, so the statistics server counts as unreachable and no start-up
        // step reaches the network.
        steps.probe = [](ServerContext&) { return false; };
        engine = std::make_unique<Engine>(dir.path(), &log, steps);
        app = std::make_unique<DesktopApp>(dir.path(), &log, engine.get());
        app->showAtStart(showAtStart);
        app->start();
    }

    bool startAndWait(const QString& showAtStart = {}) {
        start(showAtStart);
        // Returns false if processUntil gives up before isStarted turns true, so the caller can
        // ASSERT on it.
        return processUntil([this] { return app->isStarted(); });
    }

    TempDataDir dir;
    MonitorLog log;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<DesktopApp> app;
};

QStringList menuTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        // A separator reads as "-", so comparing two lists checks where the separators sit as well
        // as the item texts and their order.
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

TEST_F(DesktopAppTest, StartUpRunsTheSplashThenLeavesTheServerRunning) {
    // The status line at each step of the progress bar tells the order of the steps.
    std::vector<std::pair<int, QString>> steps;
    start();
    SplashWindow* splash = app->splash();
    auto* bar = splash->findChild<QProgressBar*>("progressBar");
    ASSERT_NE(bar, nullptr);
    // The slot is connected after start() has already set the bar to 10, so the first recorded
    // step is the next change. Each step pairs the value with the status text shown at that
    // moment.
    QObject::connect(bar, &QProgressBar::valueChanged,
                     [&](int value) { steps.emplace_back(value, splash->status()); });

    EXPECT_EQ(splash->windowTitle(), "Загрузка");
    EXPECT_TRUE(splash->isVisible());
    // start() returns partway through start-up: the splash sits at 10 with the label of the first
    // step.
    EXPECT_EQ(splash->progress(), 10);
    EXPECT_EQ(splash->status(), "Открытие базы данных");

    ASSERT_TRUE(processUntil([&] { return app->isStarted(); }));

    // The bar moves through 30, 50, 60, 70, 80 and 100. The four steps from 50 to 80 share the
    // forms label, and the server check comes last, at 100.
    const std::vector<std::pair<int, QString>> expected = {
        {30, "Открытие базы данных"}, {50, "Инициализация форм"},
        {60, "Инициализация форм"},   {70, "Инициализация форм"},
        {80, "Инициализация форм"},   {100, "Проверка связи с сервером"},
    };
    ASSERT_EQ(steps.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(steps[i].first, expected[i].first) << "step " << i;
        EXPECT_EQ(steps[i].second, expected[i].second) << "step " << i;
    }
    EXPECT_FALSE(splash->isVisible());

    MonitorWindow* monitor = app->monitor();
    ASSERT_NE(monitor, nullptr);
    EXPECT_EQ(monitor->windowTitle(), "Монитор");
    // The version line is awaited with processUntil instead of being read once.
    ASSERT_TRUE(processUntil([&] {
        return monitor->view()->toPlainText().contains(QStringLiteral("Версия программы - ") +
                                                       TAMBLO_VERSION);
    }));
    EXPECT_TRUE(monitor->view()->toPlainText().contains("Нет связи с сервером статистики"));
    // Without a tray the monitor is the way in, so it stays on screen.
    EXPECT_EQ(monitor->isVisible(), !TrayIcon::isAvailable());
    EXPECT_TRUE(engine->isPolling());

    ASSERT_NE(app->tray(), nullptr);
    // The full menu, separators included. "Скачать обновление" appears in the list although it
    // starts hidden, because menuTexts reads every action whatever its visibility.
    EXPECT_EQ(menuTexts(app->tray()->menu()),
              QStringList({"&Монитор", "-", "&Запустить", "Остановить", "-", "Супервизор",
                           "&Настройки", "-", "Системная тема", "Светлая тема", "Тёмная тема", "-",
                           "&Выход", "-", "&О программе", "Скачать обновление", "&Тех.поддержка"}));
    EXPECT_EQ(app->tray()->checkedTheme(), themes::kSystem);
}

// "Скачать обновление" stays hidden until the update check finds another version, then stays.
TEST_F(DesktopAppTest, NewVersionShowsTheDownloadItem) {
    ASSERT_TRUE(startAndWait());
    auto* download = app->tray()->menu()->findChild<QAction*>("actionDownloadUpdate");
    ASSERT_NE(download, nullptr);
    EXPECT_FALSE(download->isVisible());
    // The emission by hand takes the place of an update check that found a newer version.
    emit engine->updateAvailable();
    EXPECT_TRUE(download->isVisible());
    emit engine->updateAvailable();
    EXPECT_TRUE(download->isVisible());
}

TEST_F(DesktopAppTest, StoredThemeIsAppliedAndTheTrayChoiceIsStored) {
    storeTheme(themes::kDark);
    ASSERT_TRUE(startAndWait());
    EXPECT_EQ(app->tray()->checkedTheme(), themes::kDark);
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              themes::darkPalette().color(QPalette::Window));

    // actionTheme1 is the light theme, as the check on checkedTheme right after the trigger
    // confirms.
    auto* light = app->tray()->menu()->findChild<QAction*>("actionTheme1");
    ASSERT_NE(light, nullptr);
    light->trigger();
    EXPECT_EQ(app->tray()->checkedTheme(), themes::kLight);
    // The stored value is polled because the write may land after trigger returns.
    EXPECT_TRUE(processUntil([&] { return storedTheme() == themes::kLight; }));
    EXPECT_EQ(QApplication::palette().color(QPalette::Window),
              themes::lightPalette().color(QPalette::Window));

    light->trigger(); // choosing the ticked item again keeps it ticked
    EXPECT_EQ(app->tray()->checkedTheme(), themes::kLight);
}

TEST_F(DesktopAppTest, TrayCommandsReachTheEngine) {
    ASSERT_TRUE(startAndWait());
    QMenu* menu = app->tray()->menu();
    // Each command is judged by the newest monitor line and by isPolling. The line is awaited
    // because it can arrive after trigger returns.
    menu->findChild<QAction*>("actionStopService")->trigger();
    ASSERT_TRUE(
        processUntil([&] { return log.lines().last().startsWith("Остановили работу службы - "); }));
    EXPECT_FALSE(engine->isPolling());
    menu->findChild<QAction*>("actionStartService")->trigger();
    ASSERT_TRUE(
        processUntil([&] { return log.lines().last().startsWith("Запустили работу службы - "); }));
    EXPECT_TRUE(engine->isPolling());

    // The monitor is hidden first, so the action is seen to bring it back instead of finding it
    // already on screen.
    app->monitor()->hide();
    menu->findChild<QAction*>("actionShowMonitor")->trigger();
    EXPECT_TRUE(app->monitor()->isVisible());
}

// "--show supervisor" opens the supervisor window once start-up is over, as the tray item does.
TEST_F(DesktopAppTest, SupervisorOpensAtStartWhenAskedAndFromTheTray) {
    ASSERT_TRUE(startAndWait(QStringLiteral("supervisor")));
    // The spy is set up after start-up, so it counts only a finish that closing the supervisor
    // might cause.
    QSignalSpy finished(app.get(), &DesktopApp::finished);
    ASSERT_NE(app->supervisor(), nullptr);
    EXPECT_TRUE(app->supervisor()->isVisible());
    EXPECT_EQ(app->supervisor()->windowTitle(), "Супервизор");
    app->supervisor()->close(); // hides it
    EXPECT_FALSE(app->supervisor()->isVisible());
    // One pass of the event loop gives any queued reaction to the close a chance to emit finished
    // before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 0) << "closing the window does not end the program";
    app->tray()->menu()->findChild<QAction*>("actionShowSupervisor")->trigger();
    EXPECT_TRUE(app->supervisor()->isVisible());
}

TEST_F(DesktopAppTest, EngineErrorsReachTheOperatorWithoutBlocking) {
    // Created before start, so a box raised at any point, during start-up or after, is captured
    // instead of shown.
    CapturedMessages messages;
    ASSERT_TRUE(startAndWait());
    emit engine->errorRaised("Ошибка при обработке");
    // Polled, so the box may come up after the emit returns. The text reaches the box unchanged,
    // with the critical icon.
    ASSERT_TRUE(processUntil([&] { return !messages.all().empty(); }));
    EXPECT_EQ(messages.all()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(messages.all()[0].text, "Ошибка при обработке");
}

TEST_F(DesktopAppTest, TrayHintShowsCarriageReturnsAsLineBreaks) {
    ASSERT_TRUE(startAndWait());
    // The engine separates lines with a carriage return, and the tray hint must show each one as a
    // line break.
    emit engine->trayHintChanged("Чек сервер - вкл.\rWeb сервер - вкл.");
    ASSERT_TRUE(processUntil([&] { return app->tray()->hint().startsWith("Чек"); }));
    EXPECT_EQ(app->tray()->hint(), "Чек сервер - вкл.\nWeb сервер - вкл.");
}

TEST_F(DesktopAppTest, ExitStopsTheEngineAndEndsTheProgram) {
    ASSERT_TRUE(startAndWait());
    QSignalSpy finished(app.get(), &DesktopApp::finished);
    app->tray()->menu()->findChild<QAction*>("actionExit")->trigger();
    // finished is counted with no event processing after the trigger, so it is emitted within the
    // trigger itself, and polling has stopped by then.
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(engine->isPolling());
    EXPECT_FALSE(app->monitor()->isVisible());
}

TEST_F(DesktopAppTest, ClosingTheSplashDuringStartUpEndsTheProgram) {
    start();
    QSignalSpy finished(app.get(), &DesktopApp::finished);
    // Closing the splash right after start(), with start-up steps still pending, ends the program
    // at once.
    app->splash()->close();
    EXPECT_EQ(finished.count(), 1);
    // The remaining start-up steps do not run after the end.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
    }
    // The monitor would exist after a completed start-up, so a null pointer here shows those steps
    // never ran.
    EXPECT_EQ(app->monitor(), nullptr);
}

// "&Настройки" opens the settings window; "Сохранить" answered Yes stores the settings and
// ends the program, saying why in the log.
TEST_F(DesktopAppTest, SavedSettingsEndTheProgram) {
    ASSERT_TRUE(startAndWait());
    ASSERT_NE(app->windows(), nullptr);
    SettingsWindow* settings = app->windows()->settings();
    app->tray()->menu()->findChild<QAction*>("actionShowSettings")->trigger();
    EXPECT_TRUE(settings->isVisible());
    settings->findChild<QAbstractButton*>("editSettings")->click();
    settings->findChild<QSpinBox*>("Interval")->setValue(12);
    // Every question is answered Yes, so the save's confirmation goes through without a modal box.
    // The answerer is cleared right after the click so that the default returns.
    message_box::setAnswerer([](const message_box::Message&) { return true; });
    QSignalSpy finished(app.get(), &DesktopApp::finished);
    settings->findChild<QAbstractButton*>("saveSettings")->click();
    message_box::setAnswerer({});
    // finished comes after the click returns, so it is awaited.
    ASSERT_TRUE(processUntil([&] { return finished.count() == 1; }));
    EXPECT_TRUE(
        log.contains("Настройки сохранены. Программа завершает работу, запустите её снова."));
    EXPECT_FALSE(settings->isVisible());
    QString error;
    // A fresh connection confirms that 12 reached the file, not only the open window.
    auto db = Database::open(dbPath(), dir.path(), "check-interval", &error);
    ASSERT_TRUE(db);
    EXPECT_EQ(loadSettings(db->connection()).Interval, 12);
}

TEST_F(DesktopAppTest, AboutWindowShowsTheRunningVersion) {
    ASSERT_TRUE(startAndWait());
    app->tray()->menu()->findChild<QAction*>("actionShowAbout")->trigger();
    AboutWindow* about = app->windows()->about();
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->windowTitle(), "О программе");
    // TAMBLO_VERSION is a string literal that is joined to the prefix at compile time.
    EXPECT_EQ(about->versionLabel()->text(), QStringLiteral("Вер. - " TAMBLO_VERSION));
    about->hide();
}

// tamblo-check --show settings --tab 3: the settings window on "Кассиры" once started.
TEST_F(DesktopAppTest, ShowsTheAskedWindowOnItsTabAfterStartUp) {
    TickSteps steps;
    steps.probe = [](ServerContext&) { return false; };
    engine = std::make_unique<Engine>(dir.path(), &log, steps);
    app = std::make_unique<DesktopApp>(dir.path(), &log, engine.get());
    // Tab numbers here count from one: 3 leads to currentIndex 2 below.
    app->showAtStart("settings", 3);
    app->start();
    ASSERT_TRUE(processUntil([this] { return app->isStarted(); }));
    SettingsWindow* settings = app->windows()->settings();
    EXPECT_TRUE(settings->isVisible());
    EXPECT_EQ(settings->tabs()->currentIndex(), 2);
    settings->hide();
}

// Saving the log empties the monitor the operator is looking at: a balloon says where it went.
TEST_F(DesktopAppTest, SavingTheLogSaysWhereItWent) {
    ASSERT_TRUE(startAndWait());
    // The balloon's arguments come in order: a flag, the title and the message. The flag is false
    // here, and the message is the path of the saved file.
    QSignalSpy balloons(app->tray(), &TrayIcon::balloonShown);
    // saveLog writes monitor.log into the data folder, where the last check looks for it.
    app->monitor()->saveLog();
    ASSERT_EQ(balloons.count(), 1);
    EXPECT_FALSE(balloons[0][0].toBool());
    EXPECT_EQ(balloons[0][1].toString(), "Лог монитора сохранён");
    EXPECT_EQ(balloons[0][2].toString(), QDir(dir.path()).filePath("monitor.log"));
    EXPECT_TRUE(QFile::exists(QDir(dir.path()).filePath("monitor.log")));
}

// A second start of the program on the same data folder (a double click while it sits in the
// tray) asks the running one, through its control channel, to show its window, and ends.
TEST_F(DesktopAppTest, ASecondStartShowsTheRunningProgramsWindow) {
    ASSERT_TRUE(startAndWait());
    // The control server listens for this data folder and passes each show request on to
    // app->showWindow.
    ControlServer control(dir.path(), engine.get());
    control.setShowWindow(
        [this](const QString& name, int tab) { return app->showWindow(name, tab); });
    QString error;
    ASSERT_EQ(control.listen(&error), ControlServer::Outcome::Listening) << error.toStdString();
    // The second start waits for its answer, which the running program gives on this thread.
    const auto secondStart = [this](const QString& window, int tab) {
        std::optional<int> rc;
        std::atomic<bool> done{false};
        std::thread second([&] {
            rc = running_instance::showRunning(dir.path(), window, tab);
            done = true;
        });
        const bool answered = processUntil([&] { return done.load(); });
        second.join();
        EXPECT_TRUE(answered);
        return rc;
    };
    app->monitor()->hide(); // in the tray (without one here, it opens at start)
    // 0 is the result of a start that reached the running program and had it show the window.
    EXPECT_EQ(secondStart("monitor", 0), std::optional<int>(0));
    EXPECT_TRUE(app->monitor()->isVisible());
    EXPECT_EQ(secondStart("settings", 3), std::optional<int>(0));
    EXPECT_TRUE(app->windows()->settings()->isVisible());
    EXPECT_EQ(app->windows()->settings()->tabs()->currentIndex(), 2);
    app->windows()->settings()->hide();
    // After close nothing answers for this folder, so the next call returns nullopt: no exit code,
    // and the caller goes on with its own start.
    control.close();

    // Nothing runs there any more: this start goes on.
    EXPECT_EQ(secondStart("monitor", 0), std::nullopt);
}

// A server without windows (the headless service) on that data folder: a message box says the
// program already runs, and the second start ends with an error code.
TEST_F(DesktopAppTest, ASecondStartBesideAServerWithoutWindowsSaysItAlreadyRuns) {
    TickSteps steps;
    steps.probe = [](ServerContext&) { return false; };
    engine = std::make_unique<Engine>(dir.path(), &log, steps);
    // Only an engine and a control server run here, with no DesktopApp and no show handler set.
    ControlServer control(dir.path(), engine.get());
    QString error;
    ASSERT_EQ(control.listen(&error), ControlServer::Outcome::Listening) << error.toStdString();
    CapturedMessages messages;
    std::optional<int> rc;
    std::atomic<bool> done{false};
    std::thread second([&] {
        rc = running_instance::showRunning(dir.path(), "monitor");
        done = true;
    });
    ASSERT_TRUE(processUntil([&] { return done.load(); }));
    second.join();
    // The second start ends with 1 and one box, which begins with the data folder's path.
    EXPECT_EQ(rc, std::optional<int>(1));
    ASSERT_EQ(messages.all().size(), 1u);
    EXPECT_TRUE(
        messages.all()[0].text.startsWith("Программа уже запущена с папкой данных " + dir.path()))
        << messages.all()[0].text.toStdString();
    control.close();
}

} // namespace
