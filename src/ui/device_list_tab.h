#pragma once

#include "db/pos_record.h"
#include "ui/record_table_model.h"

#include <QSqlDatabase>
#include <QWidget>
#include <functional>

class QComboBox;
class QLabel;
class StatusLine;
class QLineEdit;
class QMenuBar;
class QSpinBox;
class QTableView;
class WindowJobs;
struct ServerContext;

// The tab "Кассы": the registrar records with their lookups, the connection panel of the
// selected one (whether it is the emulator or a device, its port file, "Проверить связь" and
// "Применить"), and the menu bar "Добавить", "Сохранить", "Очистить" (asks first, naming how
// many records go) and "Обслуживание" (X and Z report, continue printing, cancel the open
// receipt, the driver's properties, "Заполнить" from the driver's logical devices and "Найти
// кассы" on the machine's serial ports).
//
// Every store and every driver command is an engine job; a stored change is put into effect by
// the engine's reload. A store that fails is logged and the grid shows the stored record again.
// GUI thread only, reading through the windows' read-only connection.
class DeviceListTab : public QWidget {
    Q_OBJECT
public:
    using ZReport = std::function<void(ServerContext&, int num)>;

    DeviceListTab(QSqlDatabase db, WindowJobs* jobs, ZReport zReport, QWidget* parent = nullptr);

    RecordTableModel<PosRecord>* model() const { return m_model; }
    QTableView* grid() const { return m_grid; }
    QMenuBar* menuBar() const { return m_menu; }
    void reload();
    // The selected registrar, if any.
    const PosRecord* current() const;

    void addRecord();
    void applyPanel(); // "Применить" and "Сохранить"
    void clearAll();   // "Очистить"
    void fill();       // "Заполнить"
    // "Свойства": the driver's settings of the selected registrar (a serial one only).
    void showProperties();
    // "Проверить связь": who the selected registrar is, asked without changing it.
    void probe();
    // "Найти кассы": the serial ports of this machine, tried for Shtrih-M registrars.
    void detect();
    // A command of "Обслуживание" on the selected registrar, as one engine job.
    void service(const QString& what, std::function<void(ServerContext&, int)> command);

signals:
    // A store or command ended (the tests wait on it).
    void jobFinished();
    // What a command of "Обслуживание" came to (the lines it logged), for the status line.
    void statusMessage(const QString& text, bool error);

private:
    void showPanel(int row);
    void showJournalNote();
    void store(const PosRecord& record, int previousNum);

    QSqlDatabase m_db;
    WindowJobs* m_jobs;
    ZReport m_zReport;
    RecordTableModel<PosRecord>* m_model;
    QTableView* m_grid;
    StatusLine* m_journalNote; // what the print journal holds back, else hidden
    QMenuBar* m_menu;
    QComboBox* m_make;
    QComboBox* m_connection;
    QComboBox* m_comPort;
    QComboBox* m_baudRate;
    QLineEdit* m_address;
    QSpinBox* m_port;
    QComboBox* m_emulated;
    QLineEdit* m_devicePath;
    QLabel* m_kindNote;
};
