#pragma once

#include "ui/desktop_windows.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class Database;
class DesktopWindows;
class Engine;
class MonitorLog;
class MonitorWindow;
class SplashWindow;
class TfGoods;
class TfPOS;
class TfVvod;
class TrayIcon;
class WindowPlaces;

// The desktop app around the engine: the splash while the process starts, the monitor
// window, the supervisor window with its goods picker and amount dialog, the settings, about
// and support windows, the tray icon with its commands, and the themes. The windows keep
// their places between runs (WindowPlaces, "windows.ini" in the data folder).
//
// Process start-up runs as a chain of single-shot timers on the GUI thread, so the splash
// keeps painting and nothing here ever sleeps or waits on the engine. GUI thread only.
class DesktopApp : public QObject {
    Q_OBJECT
public:
    DesktopApp(QString dataDir, MonitorLog* log, Engine* engine, QObject* parent = nullptr);
    ~DesktopApp() override;

    // What the settings, about and support windows use besides the engine; before start().
    void setServices(DesktopServices services) { m_services = std::move(services); }
    // Shows the splash and runs process start-up; returns at once.
    void start();
    // The window to show once start-up is over: "monitor", "supervisor", "settings" (on tab
    // 1 to 9 when given), "about" or "support" (empty: none).
    void showAtStart(const QString& window, int tab = 0) {
        m_showAtStart = window;
        m_showTab = tab;
    }
    // "&Выход": stops the engine and closes the main window, which ends the program.
    void exit();
    // Shows a window as --show and --tab name it ("monitor", "supervisor", "settings" on tab 1
    // to 9, "about", "support"): a second start of the program asks for it. While start-up
    // runs, the window opens once it is over. False for another name.
    bool showWindow(const QString& name, int tab = 0);

    SplashWindow* splash() const { return m_splash.get(); }
    MonitorWindow* monitor() const { return m_monitor.get(); }  // null before start-up creates it
    TrayIcon* tray() const { return m_tray.get(); }             // likewise
    TfPOS* supervisor() const { return m_supervisor.get(); }    // likewise
    TfGoods* picker() const { return m_picker.get(); }          // likewise
    TfVvod* amountDialog() const { return m_amount.get(); }     // likewise
    DesktopWindows* windows() const { return m_windows.get(); } // likewise
    bool isStarted() const { return m_started; }

signals:
    // Start-up is over: the splash is hidden and the app waits in the tray.
    void started();
    // The main window closed: the program should end now.
    void finished();

private:
    struct Step {
        int waitMs; // pause after the action, before the next step
        std::function<void()> action;
    };

    void runStep(size_t index);
    void openDatabase();
    int storedTheme() const;
    void applyStoredTheme();
    void createTray();
    void createMonitor();
    void createSupervisor();
    void showSupervisor();
    void createWindows();
    void restartForSettings(bool stored, const QString& error);
    void startServer();
    void finishStartup();
    void chooseTheme(int theme);
    void showEngineError(const QString& message);
    void onMainWindowClosed();

    QString m_dataDir;
    MonitorLog* m_log;
    Engine* m_engine;
    std::unique_ptr<Database> m_db; // the GUI thread's own connection
    // Where the windows were, kept in the data folder; made before them, gone after them.
    std::unique_ptr<WindowPlaces> m_places;
    std::unique_ptr<SplashWindow> m_splash;
    std::unique_ptr<MonitorWindow> m_monitor;
    // The picker and amount dialog outlive the supervisor window, which uses them.
    std::unique_ptr<TfGoods> m_picker;
    std::unique_ptr<TfVvod> m_amount;
    std::unique_ptr<TfPOS> m_supervisor;
    std::unique_ptr<TrayIcon> m_tray;
    DesktopServices m_services;
    std::unique_ptr<DesktopWindows> m_windows;
    QString m_showAtStart;
    int m_showTab = 0;
    std::vector<Step> m_steps;
    bool m_started = false;
    bool m_ending = false;
};
