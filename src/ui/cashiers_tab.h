#pragma once

#include "db/cashier_guard.h"
#include "db/ini_cashiers.h"
#include "ui/record_table_model.h"

#include <QSqlDatabase>
#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QPushButton;
class QTableView;
class WindowJobs;

// The tab "Кассиры": the cashier records (rows can be changed, not added or deleted; the
// cashier rules refuse service records and numbers above 30), "Синхронизировать в ФР" as one
// engine job, and beside the list the group "Настройки мобильного кассира" for the selected
// cashier (`Update_ini_cashiers` on selecting, `save_ini_cashiers` on "Сохранить").
//
// Every store is an engine job; the grid is read again when it reports back. GUI thread only.
class CashiersTab : public QWidget {
    Q_OBJECT
public:
    CashiersTab(QSqlDatabase db, WindowJobs* jobs, QWidget* parent = nullptr);

    RecordTableModel<CashierRecord>* model() const { return m_model; }
    QTableView* grid() const { return m_grid; }
    void reload();
    // `Update_ini_cashiers` for the cashier of that row.
    void selectCashier(int row);
    void saveMobileSettings(); // `save_ini_cashiers`
    void synchronise();        // "Синхронизировать в ФР"

signals:
    void jobFinished();

private:
    void showMobileSettings(const std::optional<IniCashierRecord>& record);
    void fillRegistrars();

    QSqlDatabase m_db;
    WindowJobs* m_jobs;
    RecordTableModel<CashierRecord>* m_model;
    QTableView* m_grid;
    QCheckBox* m_noClosePodbor;
    QCheckBox* m_summPosition;
    QComboBox* m_registrar;
    QPushButton* m_save;
    QAction* m_sync;
    std::optional<IniCashierRecord> m_mobile;
};
