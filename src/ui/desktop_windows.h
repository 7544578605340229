#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class AboutWindow;
class Database;
class Engine;
class HttpServers;
class SettingsWindow;
class SupportWindow;
struct CloudService;

// What the desktop's windows share with the server beside the engine: the HTTP servers (the
// port tests, the repair of the database) and the cloud road (the cloud tabs and the support
// requests); and the GUI thread's read-write connection, which the repair closes for a moment.
struct DesktopServices {
    HttpServers* servers = nullptr;
    std::shared_ptr<CloudService> cloud;
    Database* guiDatabase = nullptr; // not owned
};

// The settings window, the about window and the support window of the desktop app, over one
// read-only connection of the GUI thread. Made once at start-up; they live until the program
// ends (closing one hides it). GUI thread only.
class DesktopWindows : public QObject {
    Q_OBJECT
public:
    DesktopWindows(QString dataDir, Engine* engine, DesktopServices services,
                   QObject* parent = nullptr);
    ~DesktopWindows() override;

    // Opens the connection and makes the windows; false with *error when the connection
    // cannot be opened (the windows are then missing).
    bool create(const QString& version, QString* error);

    SettingsWindow* settings() const { return m_settings.get(); }
    AboutWindow* about() const { return m_about.get(); }
    SupportWindow* support() const { return m_support.get(); }

    // A tray balloon for the windows' tests (set by the desktop app once the tray exists).
    std::function<void(bool error, const QString& title, const QString& text)> balloon;

    void hideAll();
    // Shows "settings" (on tab 1 to 9 when given), "about" or "support" (which first opens a
    // request in the cloud). False for another name.
    bool show(const QString& name, int tab = 0);

signals:
    // The settings were saved: the program ends so that it starts again with them.
    void restartRequested(bool stored, const QString& error);

private:
    QString m_dataDir;
    Engine* m_engine;
    DesktopServices m_services;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<SettingsWindow> m_settings;
    std::unique_ptr<AboutWindow> m_about;
    std::unique_ptr<SupportWindow> m_support;
};
