#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class Database;
class HttpServers;
class QPushButton;
class SettingsEditor;
class WindowJobs;
struct CloudService;

// The tab "Дополнительные сервисы": the cloud account of the settings record (group
// "Облачный сервис", on a panel of its own that "Изменить" and "Сохранить" of this tab enable
// and disable like the first tab's), "Проверить соединение" (the connection test, reported by
// balloons) and "Реиндексировать Базу данных" (the repair of the local database). Both run as
// engine jobs: the cloud connection and the work database belong to the work thread.
//
// The repair needs every connection of this process but the engine's closed: the tab closes
// the GUI thread's own (connections, which it does not own), the job pauses the HTTP servers'
// intake (servers, may be null), and the tab opens its connections again when the job answers,
// then emits databaseReopened() for the grids to read again. GUI thread only.
class CloudServicesTab : public QWidget {
    Q_OBJECT
public:
    using Balloon = std::function<void(bool error, const QString& title, const QString& text)>;

    CloudServicesTab(SettingsEditor* editor, WindowJobs* jobs, std::shared_ptr<CloudService> cloud,
                     Balloon balloon, HttpServers* servers, std::vector<Database*> connections,
                     QWidget* parent = nullptr);

    void testConnection(); // "Проверить соединение"
    void repairDatabase(); // "Реиндексировать Базу данных"

signals:
    void jobFinished();
    // The repair is over and the GUI thread's connections are open again (on the new file).
    void databaseReopened();

private:
    // Opens the GUI thread's connections again; shows error (the repair's, or a connection's
    // that would not open) in the error box.
    void finishRepair(QString error);

    SettingsEditor* m_editor;
    WindowJobs* m_jobs;
    std::shared_ptr<CloudService> m_cloud;
    Balloon m_balloon;
    HttpServers* m_servers;
    std::vector<Database*> m_connections;
    QPushButton* m_repair;
};
