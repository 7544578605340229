/*
 * Owns the settings, about and support windows and the read-only "gui-read" connection they are
 * built over. create() opens that connection before making any window. The settings window also
 * gets the GUI's read-write connection, when one is given, so a repair can close both. The
 * destructor destroys the windows before the connection, and show() picks a window by name.
 */
#include "ui/desktop_windows.h"

#include "db/database.h"
#include "db/deployment_settings.h"
#include "ui/about_window.h"
#include "ui/settings_window.h"
#include "ui/support_window.h"

#include <QDir>

DesktopWindows::DesktopWindows(QString dataDir, Engine* engine, DesktopServices services,
                               QObject* parent)
    : QObject(parent)
    , m_dataDir(std::move(dataDir))
    , m_engine(engine)
    , m_services(std::move(services)) {}

// The windows go before the connection they read through.
DesktopWindows::~DesktopWindows() {
    m_settings.reset();
    m_support.reset();
    m_about.reset();
    m_db.reset();
}

bool DesktopWindows::create(const QString& version, QString* error) {
    m_db = Database::openReadOnly(QDir(m_dataDir).filePath(QStringLiteral("db.sqlite")),
                                  QStringLiteral("gui-read"), error);
    // If the connection does not open, no window is made and *error comes from openReadOnly.
    if (!m_db) {
        return false;
    }
    SettingsWindowServices services;
    services.engine = m_engine;
    services.servers = m_services.servers;
    services.cloud = m_services.cloud;
    services.connections = {m_db.get()};
    if (m_services.guiDatabase) {
        services.connections.push_back(m_services.guiDatabase);
    }
    // The balloon member is read when a test reports, not copied now, so a balloon set later (once
    // the tray exists) still reaches the windows.
    services.balloon = [this](bool error, const QString& title, const QString& text) {
        if (balloon) {
            balloon(error, title, text);
        }
    };
    m_settings = std::make_unique<SettingsWindow>(m_db->connection(), services);
    connect(m_settings.get(), &SettingsWindow::restartRequested, this,
            &DesktopWindows::restartRequested);
    m_about = std::make_unique<AboutWindow>(
        version, deploymentValue(m_db->connection(), DeploymentKey::WebSite).trimmed());
    m_support = std::make_unique<SupportWindow>(m_engine, m_services.cloud);
    return true;
}

void DesktopWindows::hideAll() {
    // Windows that were never made are skipped.
    for (QWidget* w :
         {static_cast<QWidget*>(m_settings.get()), static_cast<QWidget*>(m_about.get()),
          static_cast<QWidget*>(m_support.get())}) {
        if (w) {
            w->hide();
        }
    }
}

bool DesktopWindows::show(const QString& name, int tab) {
    if (name == QLatin1String("settings") && m_settings) {
        m_settings->showSettings(tab);
    } else if (name == QLatin1String("about") && m_about) {
        m_about->showAbout();
    } else if (name == QLatin1String("support") && m_support) {
        m_support->open();
    } else {
        return false;
    }
    return true;
}
