#pragma once

#include <QStringList>
#include <QWidget>
#include <functional>

class HttpServers;
class SettingsEditor;
class WindowJobs;

// The tab "Основные настройки": every field of the settings record in the groups "Параметры",
// "Пути к файлам", "Веб сервер" and "Сервер мобильных касс", the folder test and the two port
// tests, "Изменить" and "Сохранить". The fields edit the record through the editor.
//
// The tests run as engine jobs (the servers and the folders belong to the work thread) and
// report by monitor-log lines and, where the operator is, by the balloon function (the port
// tests) or statusMessage (the folder test). GUI thread only.
class MainSettingsTab : public QWidget {
    Q_OBJECT
public:
    using Balloon = std::function<void(bool error, const QString& title, const QString& text)>;

    MainSettingsTab(SettingsEditor* editor, WindowJobs* jobs, HttpServers* servers, Balloon balloon,
                    QWidget* parent = nullptr);

    // "Проверить" of "Веб сервер" (mobile false) or "Сервер мобильных касс" (mobile true).
    void testPort(bool mobile);
    // "Проверить" of "Пути к файлам".
    void testFolders();

signals:
    // The outcome of the folder test, for the window's status line.
    void statusMessage(const QString& text, bool error);

private:
    SettingsEditor* m_editor;
    WindowJobs* m_jobs;
    HttpServers* m_servers;
    Balloon m_balloon;
};

// The folder test of the settings record's six folders, in the order CatIN, CatOutArh, CatOut,
// CatZ, CatWeb, CatMobile: writes "test.txt" with the line "test" into each and logs whether
// it could. Returns the folders it could not write to. Any thread (it only writes files and
// log lines).
class MonitorLog;
struct SettingsRecord;
QStringList testSettingsFolders(const SettingsRecord& settings, MonitorLog* log);
