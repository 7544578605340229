#pragma once

#include <QSqlDatabase>
#include <QWidget>

class PagedTableModel;
class QTableView;
class QTextEdit;

// The tabs "Чеки" and "Очередь чеков": the live grid of printed receipts ("HeadCheck") or of
// queued ones ("HeadCheckOtloj") and, beside it, the selected receipt rendered as text
// (`Update_Goods_Check`, `Update_Goods_Check_Otloj`). The grid follows the table (refresh()),
// the pane keeps the last receipt until the next click or key in the grid.
//
// GUI thread only, over the windows' read-only connection.
class ReceiptHistoryTab : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Printed, Queued };

    ReceiptHistoryTab(QSqlDatabase db, Kind kind, QWidget* parent = nullptr);

    PagedTableModel* model() const { return m_model; }
    QTableView* grid() const { return m_grid; }
    QTextEdit* pane() const { return m_pane; }
    void refresh();
    // Renders the receipt of that grid row into the pane.
    void showReceipt(int row);

private:
    QSqlDatabase m_db;
    Kind m_kind;
    PagedTableModel* m_model;
    QTableView* m_grid;
    QTextEdit* m_pane;
};
