#pragma once

#include <QHash>
#include <QObject>
#include <QTimer>

class QTableView;

// Sizes the columns of a grid to what they hold: each column as wide as its title and the
// widest of its first kSampleRows rows (a grid may hold 100 000), within kMaxWidth; the stretch
// column (the goods or cashier's name) is allowed more and takes whatever width the grid has
// left. The widths follow the content as rows come, go and change, until the operator resizes
// or moves a column: from then on the widths are the operator's and stay as they are
// (WindowPlaces keeps them between runs).
//
// A child of the view it sizes. GUI thread only.
class GridColumns : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 320;
    static constexpr int kMaxStretchWidth = 560;
    static constexpr int kSampleRows = 200;

    // stretchColumn -1: the last column.
    GridColumns(QTableView* view, int stretchColumn = -1);
    // The sizer of view, if it has one.
    static GridColumns* of(const QTableView* view);

    // A column never narrower than width, whatever it holds.
    void setMinimumWidth(int column, int width);
    // Whether the operator has set the widths (or they were restored as theirs).
    bool operatorWidths() const { return m_operator; }
    // Takes the widths as they are now as the operator's.
    void keepOperatorWidths() { m_operator = true; }
    // Sizes the columns now (nothing once the widths are the operator's).
    void fit();

signals:
    // The columns were sized (rows that wrap their text may want their heights again).
    void fitted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int stretchColumn() const;
    void scheduleFit();
    // Gives the stretch column the width the other columns leave over.
    void fillSpare();
    void operatorChanged();

    QTableView* m_view;
    int m_stretch;
    QHash<int, int> m_minimum;
    int m_stretchNatural = 0; // the stretch column's width by its content
    bool m_operator = false;
    bool m_adjusting = false; // the widths being changed are the program's
    bool m_pressed = false;   // a mouse button is down on the header
    QTimer m_fitTimer;
};
