#pragma once

#include <QWidget>
#include <functional>
#include <memory>

class SettingsEditor;
class WindowJobs;
struct CloudService;

// The tab "Дополнительные сервисы": the cloud account of the settings record (group
// "Облачный сервис", on a panel of its own that "Изменить" and "Сохранить" of this tab enable
// and disable like the first tab's), "Проверить соединение" (the connection test, reported by
// balloons) and "Реиндексировать Базу данных" (the repair of the local database). Both run as
// engine jobs: the cloud connection and the work database belong to the work thread.
// GUI thread only.
class CloudServicesTab : public QWidget {
    Q_OBJECT
public:
    using Balloon = std::function<void(bool error, const QString& title, const QString& text)>;

    CloudServicesTab(SettingsEditor* editor, WindowJobs* jobs, std::shared_ptr<CloudService> cloud,
                     Balloon balloon, QWidget* parent = nullptr);

    void testConnection(); // "Проверить соединение"
    void repairDatabase(); // "Реиндексировать Базу данных"

signals:
    void jobFinished();

private:
    SettingsEditor* m_editor;
    WindowJobs* m_jobs;
    std::shared_ptr<CloudService> m_cloud;
    Balloon m_balloon;
};
