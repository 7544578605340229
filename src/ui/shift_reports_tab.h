#pragma once

#include <QSqlDatabase>
#include <QWidget>

class PagedTableModel;
class QTableView;
class WindowJobs;

// The tab "Z-отчёты": the live grid of shift reports ("reports"), and beside it the receipts
// of the selected report's shift (`Update_Check_Session`: that registrar, that shift, dated
// from the shift's first possible day up to the report's date, as the export writes them).
// "Выгрузить" writes the shift export of the selected report (`ZUpLoad`) through an engine job,
// which logs where the file went or why it could not be written; "Button1" makes logical device
// 1 of the Shtrih-M driver current.
//
// GUI thread only, over the windows' read-only connection.
class ShiftReportsTab : public QWidget {
    Q_OBJECT
public:
    ShiftReportsTab(QSqlDatabase db, WindowJobs* jobs, QWidget* parent = nullptr);

    PagedTableModel* reports() const { return m_reports; }
    PagedTableModel* receipts() const { return m_receipts; }
    QTableView* grid() const { return m_grid; }
    void refresh();
    // `Update_Check_Session` for that report row.
    void showShift(int row);
    // "Выгрузить".
    void upload();
    // "Button1": makes the Shtrih-M logical device 1 current, as registrar selection does,
    // without its log line or password (an engine job).
    void selectFirstDevice();

private:
    QSqlDatabase m_db;
    WindowJobs* m_jobs;
    PagedTableModel* m_reports;
    PagedTableModel* m_receipts;
    QTableView* m_grid;
};
