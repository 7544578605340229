#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// A table of text cells addressed by column and row, holding the fields of the lines of the
// input file or request at work: one line per row, one field per column.
//
// It grows to the cells written into it; a cell never written, or beyond the current size,
// reads as the empty text. Only the work thread touches the work tables.
class WorkGrid {
public:
    QString cell(int col, int row) const;
    // Grows the table when (col, row) lies beyond it. Negative positions are ignored.
    void setCell(int col, int row, const QString& text);

    int colCount() const { return m_colCount; }
    int rowCount() const { return m_rowCount; }
    // Resizing drops the cells that fall outside the new size, in every row, so a narrower
    // line written later leaves nothing of a wider one behind.
    void setColCount(int count);
    void setRowCount(int count);

    // Makes the table exactly as wide as fields and puts them into row: field N into column N.
    // This is how every input line is written into its table.
    void putLine(int row, const QStringList& fields);

    // Every cell empty, size 0 x 0.
    void clear();

private:
    QList<QStringList> m_rows; // m_rows[r] may be shorter than m_colCount
    int m_colCount = 0;
    int m_rowCount = 0;
};

// The five work tables. Receipts use headGrid, goodsGrid and endGrid; report files reportGrid;
// correction receipts corrGrid.
struct WorkTables {
    WorkGrid headGrid;
    WorkGrid goodsGrid;
    WorkGrid endGrid;
    WorkGrid reportGrid;
    WorkGrid corrGrid;

    // Empties every cell of the five tables: nothing of an earlier file or request survives.
    void ClearTable();
};
