#pragma once

#include <QSqlDatabase>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class CashiersTab;
class CloudOrdersTab;
class CloudServicesTab;
class Database;
class DeviceListTab;
class Engine;
class GoodsTab;
class HttpServers;
class MainSettingsTab;
class QTabWidget;
class ReceiptHistoryTab;
class SettingsEditor;
class ShiftReportsTab;
class StatusLine;
class TableWatch;
class WindowJobs;
struct CloudService;

// What the settings window works with besides its database connection.
struct SettingsWindowServices {
    Engine* engine = nullptr;
    HttpServers* servers = nullptr;      // the port tests; none: they fail
    std::shared_ptr<CloudService> cloud; // the cloud tabs; none: they do nothing
    // A tray balloon (error or information icon).
    std::function<void(bool error, const QString& title, const QString& text)> balloon;
    // The GUI thread's connections to the database file, the window's own among them: closed
    // while the file is repaired, then opened again (not owned).
    std::vector<Database*> connections;
};

// `TfIni`, the settings window ("Настройки"): nine tabs in the order "Основные настройки",
// "Кассы", "Кассиры", "Товары", "Чеки", "Очередь чеков", "Z-отчёты", "Дополнительные
// сервисы", "Заказы в облаке" (the last hidden unless cloud exchange is on when the window is
// made), each scrolling when the window is too small for it, and a status line at its foot for
// the outcome of the folder test and the device list's commands. Closing it hides it.
//
// GUI thread only. It reads through db, a read-only connection of the GUI thread, and follows
// the tables as other connections change them (TableWatch); every write and every driver
// command is an engine job.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTabCount = 9;

    SettingsWindow(QSqlDatabase db, SettingsWindowServices services, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // Shows the window in front; tab 1 to 9 selects that tab (another value keeps the current).
    void showSettings(int tab = 0);
    // Reads every grid again (the watch does it when another connection commits).
    void refresh();
    // A theme chosen from the tray, stored with the pending edits while editing.
    void storeTheme(int theme);

    QTabWidget* tabs() const { return m_tabs; }
    SettingsEditor* editor() const { return m_editor; }
    MainSettingsTab* mainTab() const { return m_main; }
    DeviceListTab* deviceList() const { return m_devices; }
    CashiersTab* cashiers() const { return m_cashiers; }
    GoodsTab* goods() const { return m_goods; }
    ReceiptHistoryTab* history() const { return m_history; }
    ReceiptHistoryTab* queue() const { return m_queue; }
    ShiftReportsTab* reports() const { return m_reports; }
    CloudServicesTab* cloudServices() const { return m_cloudServices; }
    CloudOrdersTab* cloudOrders() const { return m_cloudOrders; }
    TableWatch* watch() const { return m_watch; }
    StatusLine* statusLine() const { return m_status; }

signals:
    // "Сохранить" answered Yes and the record was stored (or failed: error says why): the
    // program is to end now, so that it starts again with the new settings.
    void restartRequested(bool stored, const QString& error);

private:
    QSqlDatabase m_db;
    SettingsWindowServices m_services;
    WindowJobs* m_jobs;
    SettingsEditor* m_editor;
    TableWatch* m_watch;
    QTabWidget* m_tabs;
    MainSettingsTab* m_main;
    DeviceListTab* m_devices;
    CashiersTab* m_cashiers;
    GoodsTab* m_goods;
    ReceiptHistoryTab* m_history;
    ReceiptHistoryTab* m_queue;
    ShiftReportsTab* m_reports;
    CloudServicesTab* m_cloudServices;
    CloudOrdersTab* m_cloudOrders;
    StatusLine* m_status;
};
