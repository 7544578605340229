#pragma once

#include <QDialog>
#include <QSqlDatabase>

class GoodsTableModel;
class GridColumns;
class QCheckBox;
class QSortFilterProxyModel;
class QTableView;
class ReceiptLinesModel;

// `TfGoods`, the goods picker ("Подбор"): the goods catalogue in a read-only grid ("Код",
// "Наименование", "Ед.изм.", "Остаток", "Цена", "ШК") that sorts by a click on a column title
// (with the sort mark), jumps to the first row of the current column that starts with what is
// typed, and finds text with its find dialog (Ctrl+F). A double click or Enter adds the goods
// item under the cursor to the receipt (ReceiptLinesModel::addGoods), summing it into a line of
// the same code while "Суммировать одинаковые позиции" is ticked, and closes the picker unless
// "Не закрывать подбор после выбора" is ticked. Esc closes it.
//
// It lives as long as the program; its check boxes keep their ticks for the run. The catalogue
// is read afresh through the GUI thread's connection each time it opens. GUI thread only.
class TfGoods : public QDialog {
    Q_OBJECT
public:
    explicit TfGoods(QSqlDatabase db, QWidget* parent = nullptr);

    // The receipt that chosen goods go to.
    void setReceipt(ReceiptLinesModel* receipt) { m_receipt = receipt; }
    // Reads the catalogue and opens the picker, modal, without waiting for it to close.
    void showPicker();
    // Adds the goods item of the current row (an empty one when the list is empty).
    void addCurrent();

    QTableView* grid() const { return m_grid; }
    QCheckBox* keepOpenBox() const { return m_keepOpen; }
    QCheckBox* summingBox() const { return m_summing; }
    // Selects the next row, from the current one on and round, whose text in the current
    // column (or any column) contains text, ignoring case. False when none does.
    bool findNext(const QString& text, bool anyColumn);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void openFindDialog();

    QSqlDatabase m_db;
    ReceiptLinesModel* m_receipt = nullptr;
    GoodsTableModel* m_goods;
    QSortFilterProxyModel* m_sorted;
    QTableView* m_grid;
    GridColumns* m_columns = nullptr;
    QCheckBox* m_keepOpen;
    QCheckBox* m_summing;
    QDialog* m_findDialog = nullptr;
};
