/*
 * Runs the desktop side of the process around the engine. The constructor wires the engine's
 * signals to the splash and the tray. start() then runs a list of timed steps: they open the GUI
 * thread's database connection, build the picker, the settings, about and support windows, the
 * tray, the supervisor and the monitor, and last start the engine. Engine::startupFinished reaches
 * finishStartup, which hides the splash after a pause, shows any window asked for meanwhile and
 * sets m_started. Closing the splash, which exit() does, runs onMainWindowClosed once: it sets
 * m_ending, shuts the engine down, hides the windows and emits finished().
 */
#include "ui/desktop_app.h"

#include "app/engine.h"
#include "cloud/update_check.h"
#include "common/monitor_log.h"
#include "common/wait.h"
#include "db/database.h"
#include "db/deployment_settings.h"
#include "db/settings_record.h"
#include "ui/about_window.h"
#include "ui/amount_dialog.h"
#include "ui/desktop_windows.h"
#include "ui/goods_picker.h"
#include "ui/message_box.h"
#include "ui/monitor_window.h"
#include "ui/settings_window.h"
#include "ui/splash_window.h"
#include "ui/supervisor_window.h"
#include "ui/support_window.h"
#include "ui/themes.h"
#include "ui/tray_icon.h"
#include "ui/window_places.h"

#include <QDesktopServices>
#include <QDir>
#include <QTimer>
#include <QUrl>

// m_places is built before any window, so each window can be registered with it as it is made.
DesktopApp::DesktopApp(QString dataDir, MonitorLog* log, Engine* engine, QObject* parent)
    : QObject(parent)
    , m_dataDir(std::move(dataDir))
    , m_log(log)
    , m_engine(engine)
    , m_places(
          std::make_unique<WindowPlaces>(QDir(m_dataDir).filePath(QStringLiteral("windows.ini"))))
    , m_splash(std::make_unique<SplashWindow>()) {
    // This is connected before start() runs, so closing the splash at any moment, even in the
    // middle of start-up, goes through onMainWindowClosed.
    connect(m_splash.get(), &SplashWindow::closed, this, &DesktopApp::onMainWindowClosed);
    connect(m_engine, &Engine::statusChanged, m_splash.get(), &SplashWindow::setStatus);
    connect(m_engine, &Engine::startupFinished, this, &DesktopApp::finishStartup);
    connect(m_engine, &Engine::errorRaised, this, &DesktopApp::showEngineError);
    // The tray only exists from the fifth step on; notifications, update offers and hints that
    // arrive before createTray are dropped.
    connect(m_engine, &Engine::notification, this, [this](const QString& text) {
        if (m_tray) {
            m_tray->showInformation(QStringLiteral("Tamblo Чек"), text);
        }
    });
    connect(m_engine, &Engine::updateAvailable, this, [this] {
        if (m_tray) {
            m_tray->showInformation(kUpdateBalloonTitle, kUpdateBalloonText);
            m_tray->offerUpdate();
        }
    });
    connect(m_engine, &Engine::trayHintChanged, this, [this](const QString& hint) {
        if (m_tray) {
            m_tray->setHint(hint);
        }
    });
}

DesktopApp::~DesktopApp() = default;

// Each step's action runs, then waitMs passes before the next. The first five steps each wait
// wait::scaled(1000), so five such pauses go by before the engine is started in the sixth. The
// order matters: the database opens before the windows and the supervisor that read through it,
// and createWindows runs before createTray, which fills the windows' balloon only if they exist.
void DesktopApp::start() {
    // The windows are made in the steps the splash names ("Инициализация форм"); the pauses
    // between the steps stay.
    m_steps = {
        {1000,
         [this] {
             m_splash->show();
             m_splash->setStatus(QStringLiteral("Открытие базы данных"));
             openDatabase();
             // With no database the picker gets a default-constructed QSqlDatabase.
             m_picker = std::make_unique<TfGoods>(m_db ? m_db->connection() : QSqlDatabase());
             m_places->remember(m_picker.get(), QStringLiteral("picker"));
             applyStoredTheme();
             m_splash->setProgress(10);
         }},
        {1000,
         [this] {
             m_splash->setProgress(30);
             m_splash->setStatus(QStringLiteral("Инициализация форм"));
             createWindows();
         }},
        {1000, [this] { m_splash->setProgress(50); }},
        {1000, [] {}},
        {1000,
         [this] {
             m_splash->setProgress(60);
             createTray();
             m_splash->setProgress(70);
             // The stored theme is applied again once the tray exists, so that the tray's menu can
             // show the same choice.
             applyStoredTheme();
             m_tray->setTheme(storedTheme());
             // createSupervisor hands the supervisor m_picker, which the first step made.
             createSupervisor();
             m_splash->setProgress(80);
         }},
        {0,
         [this] {
             m_splash->setStatus(QStringLiteral("Подключение драйверов."));
             createMonitor();
             // Starting the engine comes last; its later startupFinished signal leads to
             // finishStartup.
             startServer();
         }},
    };
    runStep(0);
}

void DesktopApp::runStep(size_t index) {
    // Once shutdown has begun, a pending timer finds m_ending set and stops the chain.
    if (m_ending || index >= m_steps.size()) {
        return;
    }
    const Step& step = m_steps[index];
    step.action();
    if (index + 1 < m_steps.size()) {
        // A zero pause still returns to the event loop, so the splash paints between steps.
        QTimer::singleShot(wait::scaled(step.waitMs), this, [this, index] { runStep(index + 1); });
    }
}

void DesktopApp::openDatabase() {
    QString error;
    m_db = Database::open(QDir(m_dataDir).filePath(QStringLiteral("db.sqlite")), m_dataDir,
                          QStringLiteral("gui"), &error);
    // On failure m_db stays null. createWindows then makes nothing, storedTheme falls back to
    // themes::kSystem, and the picker and supervisor get an empty QSqlDatabase.
    if (!m_db) {
        message_box::show(m_splash.get(), QMessageBox::Critical, {}, error);
    }
}

int DesktopApp::storedTheme() const {
    // The settings record is read again on every call.
    return m_db ? loadSettings(m_db->connection()).themes : themes::kSystem;
}

void DesktopApp::applyStoredTheme() {
    themes::apply(storedTheme());
}

void DesktopApp::createTray() {
    m_tray = std::make_unique<TrayIcon>();
    connect(m_tray.get(), &TrayIcon::showMonitorRequested, this, [this] {
        if (m_monitor) {
            m_monitor->showMonitor();
        }
    });
    connect(m_tray.get(), &TrayIcon::showSupervisorRequested, this, &DesktopApp::showSupervisor);
    connect(m_tray.get(), &TrayIcon::startServiceRequested, m_engine, &Engine::startService);
    connect(m_tray.get(), &TrayIcon::stopServiceRequested, m_engine, &Engine::stopService);
    connect(m_tray.get(), &TrayIcon::themeChosen, this, &DesktopApp::chooseTheme);
    connect(m_tray.get(), &TrayIcon::exitRequested, this, &DesktopApp::exit);
    connect(m_tray.get(), &TrayIcon::downloadUpdateRequested, this, [this] {
        // The update page is read from the deployment settings at click time. If it is blank, or
        // there is no database, nothing opens.
        const QString page =
            m_db ? deploymentValue(m_db->connection(), DeploymentKey::UpdatePage).trimmed()
                 : QString();
        if (!page.isEmpty()) {
            QDesktopServices::openUrl(QUrl::fromUserInput(page));
        }
    });
    connect(m_tray.get(), &TrayIcon::showSettingsRequested, this, [this] {
        if (m_windows) {
            m_windows->show(QStringLiteral("settings"));
        }
    });
    connect(m_tray.get(), &TrayIcon::showAboutRequested, this, [this] {
        if (m_windows) {
            m_windows->show(QStringLiteral("about"));
        }
    });
    connect(m_tray.get(), &TrayIcon::supportRequested, this, [this] {
        if (m_windows) {
            m_windows->show(QStringLiteral("support"));
        }
    });
    // The lambda reaches m_tray, which is made just above and lives as long as this object.
    // Without windows there is no balloon to set.
    if (m_windows) {
        m_windows->balloon = [this](bool error, const QString& title, const QString& text) {
            if (error) {
                m_tray->showError(title, text);
            } else {
                m_tray->showInformation(title, text);
            }
        };
    }
    m_tray->show();
}

void DesktopApp::createSupervisor() {
    m_amount = std::make_unique<TfVvod>();
    m_supervisor = std::make_unique<TfPOS>(m_engine, m_db ? m_db->connection() : QSqlDatabase(),
                                           m_picker.get(), m_amount.get());
    m_places->remember(m_amount.get(), QStringLiteral("amount"));
    m_places->remember(m_supervisor.get(), QStringLiteral("supervisor"));
}

bool DesktopApp::showWindow(const QString& name, int tab) {
    if (m_ending) {
        return false;
    }
    // During start-up only the name and tab are kept, and a later request replaces an earlier one.
    // The result then only says whether the name is known; the window may still be missing later,
    // for example with no database.
    if (!m_started) {
        // Still starting: the window opens once start-up is over, like --show.
        const bool known = name == QLatin1String("monitor") ||
                           name == QLatin1String("supervisor") ||
                           name == QLatin1String("settings") || name == QLatin1String("about") ||
                           name == QLatin1String("support");
        if (known) {
            m_showAtStart = name;
            m_showTab = tab;
        }
        return known;
    }
    // The monitor and the supervisor are owned here. Other names go to DesktopWindows, which
    // answers false when its windows are missing or the name is unknown.
    if (name == QLatin1String("monitor") && m_monitor) {
        m_monitor->showMonitor();
        return true;
    }
    if (name == QLatin1String("supervisor") && m_supervisor) {
        showSupervisor();
        return true;
    }
    return m_windows && m_windows->show(name, tab);
}

void DesktopApp::showSupervisor() {
    if (m_supervisor) {
        m_supervisor->showSupervisor();
    }
}

void DesktopApp::createWindows() {
    if (!m_db) {
        return; // no database: the message box has said so
    }
    // The copy gets the GUI thread's read-write connection added, so the settings window's repair
    // can close it too.
    DesktopServices services = m_services;
    services.guiDatabase = m_db.get();
    m_windows = std::make_unique<DesktopWindows>(m_dataDir, m_engine, services);
    QString error;
    if (!m_windows->create(QStringLiteral(TAMBLO_VERSION), &error)) {
        m_log->append(QStringLiteral("Ошибка. Окно настроек не создано - ") + error);
        // Once reset, requests for the settings, about and support windows return false for the
        // rest of the run.
        m_windows.reset();
        return;
    }
    connect(m_windows.get(), &DesktopWindows::restartRequested, this,
            &DesktopApp::restartForSettings);
    m_places->remember(m_windows->settings(), QStringLiteral("settings"));
    m_places->remember(m_windows->about(), QStringLiteral("about"));
    m_places->remember(m_windows->support(), QStringLiteral("support"));
}

void DesktopApp::restartForSettings(bool stored, const QString& error) {
    // The new settings take effect at the next start; the operator starts the program again.
    m_log->append(stored ? QStringLiteral("Настройки сохранены. Программа завершает работу, "
                                          "запустите её снова.")
                         : QStringLiteral("Ошибка сохранения настроек - ") + error +
                               QStringLiteral(". Программа завершает работу."));
    exit();
}

void DesktopApp::createMonitor() {
    m_monitor = std::make_unique<MonitorWindow>(
        m_log, QDir(m_dataDir).filePath(QStringLiteral("monitor.log")));
    connect(m_monitor.get(), &MonitorWindow::startServiceRequested, m_engine,
            &Engine::startService);
    connect(m_monitor.get(), &MonitorWindow::stopServiceRequested, m_engine, &Engine::stopService);
    // Saving empties the log the operator is looking at: the balloon says where it went.
    connect(m_monitor.get(), &MonitorWindow::logSaved, this, [this](const QString& path) {
        if (m_tray) {
            m_tray->showInformation(QStringLiteral("Лог монитора сохранён"), path);
        }
    });
    m_places->remember(m_monitor.get(), QStringLiteral("monitor"));
    if (!TrayIcon::isAvailable()) {
        // Without a tray the monitor is the only way in; closing it is the way out.
        connect(m_monitor.get(), &MonitorWindow::closedByUser, this, &DesktopApp::exit);
    }
}

void DesktopApp::startServer() {
    m_engine->start();
}

void DesktopApp::finishStartup() {
    // Guards against a repeated startupFinished and against one arriving during shutdown.
    if (m_ending || m_started) {
        return;
    }
    m_splash->setProgress(100);
    QTimer::singleShot(wait::scaled(1000), this, [this] {
        if (m_ending) {
            return;
        }
        m_splash->hide();
        // m_showAtStart is read when the pause ends and m_started is set only after it, so a
        // showWindow call during the pause is still honoured. For example, showAtStart("settings",
        // 3) ends in m_windows->show("settings", 3); an empty name makes show return false and
        // nothing opens.
        if (!TrayIcon::isAvailable() || m_showAtStart == QLatin1String("monitor")) {
            m_monitor->showMonitor();
        }
        if (m_showAtStart == QLatin1String("supervisor")) {
            showSupervisor();
        } else if (m_windows) {
            m_windows->show(m_showAtStart, m_showTab);
        }
        m_started = true;
        emit started();
    });
}

void DesktopApp::chooseTheme(int theme) {
    themes::apply(theme);
    m_tray->setTheme(theme);
    // Stored by the engine; while the settings are being edited, together with the edits.
    if (m_windows && m_windows->settings()) {
        m_windows->settings()->storeTheme(theme);
    } else if (m_db) {
        saveTheme(m_db->connection(), theme); // a failure to store the choice is ignored
    }
}

void DesktopApp::showEngineError(const QString& message) {
    if (m_tray) {
        m_tray->showError(QStringLiteral("Ошибка"), message);
    }
    // The error shows twice: as a tray balloon when there is a tray, and as a modal box with no
    // parent.
    message_box::show(nullptr, QMessageBox::Critical, {}, message);
}

void DesktopApp::exit() {
    if (m_ending) {
        return;
    }
    m_splash->close(); // the main window: its close handler ends the program
}

void DesktopApp::onMainWindowClosed() {
    if (m_ending) {
        return;
    }
    // Set first, so step and start-up timers that fire later do nothing and repeated closes return
    // at once.
    m_ending = true;
    m_engine->shutdown();
    if (m_tray) {
        m_tray->hide();
    }
    if (m_monitor) {
        m_monitor->hide();
    }
    if (m_supervisor) {
        m_supervisor->hide();
    }
    if (m_windows) {
        m_windows->hideAll();
    }
    emit finished();
}
