/*
 * Keeps each row as a string list that may be shorter than the column count. Reads outside the
 * table give empty text, and writes grow it.
 */
#include "exchange/work_grid.h"

#include <algorithm>

QString WorkGrid::cell(int col, int row) const {
    if (col < 0 || row < 0 || col >= m_colCount || row >= m_rowCount) {
        return {};
    }
    // value(col) gives empty text for a column this row's list does not reach yet.
    return m_rows.at(row).value(col);
}

void WorkGrid::setCell(int col, int row, const QString& text) {
    if (col < 0 || row < 0) {
        return;
    }
    // Grows the width to col + 1 when needed but never narrows it.
    m_colCount = std::max(m_colCount, col + 1);
    setRowCount(std::max(m_rowCount, row + 1));
    QStringList& cells = m_rows[row];
    while (cells.size() <= col) {
        cells.append(QString());
    }
    cells[col] = text;
}

void WorkGrid::setColCount(int count) {
    m_colCount = std::max(count, 0);
    for (QStringList& cells : m_rows) {
        if (cells.size() > m_colCount) {
            cells.resize(m_colCount);
        }
    }
}

void WorkGrid::setRowCount(int count) {
    m_rowCount = std::max(count, 0);
    m_rows.resize(m_rowCount);
}

void WorkGrid::putLine(int row, const QStringList& fields) {
    if (row < 0) {
        return;
    }
    // Sets the width to this line's field count first, which trims every row, not just this one. A
    // 5-field row followed by a 3-field line leaves only columns 0–2.
    setColCount(static_cast<int>(fields.size()));
    for (int col = 0; col < fields.size(); ++col) {
        setCell(col, row, fields.at(col));
    }
}

void WorkGrid::clear() {
    m_rows.clear();
    m_colCount = 0;
    m_rowCount = 0;
}

void WorkTables::ClearTable() {
    headGrid.clear();
    goodsGrid.clear();
    endGrid.clear();
    reportGrid.clear();
    corrGrid.clear();
}
