#pragma once

#include <QWidget>

class QLabel;
class QTableView;
class ReceiptLinesModel;

// The receipt grid of the supervisor window: the receipt table, editable in place (numbers in
// the system's format, VAT from the pick list, texts cut to their field lengths), with row
// numbers, resizable and movable columns, and a footer that shows the receipt total under the
// "Сумма" column wherever that column is. Insert, or Down on the last line when it is not
// empty, appends a line. GUI thread only.
class ReceiptGrid : public QWidget {
    Q_OBJECT
public:
    explicit ReceiptGrid(ReceiptLinesModel* model, QWidget* parent = nullptr);

    QTableView* view() const { return m_view; }
    QLabel* footer() const { return m_footer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeFooter();
    void refreshFooter();
    void appendLineAndEdit();

    ReceiptLinesModel* m_model;
    QTableView* m_view;
    QWidget* m_footerBar;
    QLabel* m_footer;
    QLabel* m_footerCaption;
};
