#pragma once

#include "ui/grid_columns.h"

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QTableView>

class PagedTableModel;

// The look shared by the settings window's grids: whole-row selection, one row at a time,
// row numbers, compact rows, columns sized to what they hold (GridColumns). editable: cells
// open an editor on a double click or a key. stretchColumn: the column that takes the width
// left over (-1: the last).
inline QTableView* makeGrid(QAbstractItemModel* model, const QString& name, bool editable = false,
                            int stretchColumn = -1) {
    auto* view = new QTableView;
    view->setObjectName(name);
    view->setModel(model);
    view->setSelectionBehavior(editable ? QAbstractItemView::SelectItems
                                        : QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(editable ? QAbstractItemView::DoubleClicked |
                                         QAbstractItemView::EditKeyPressed |
                                         QAbstractItemView::AnyKeyPressed
                                   : QAbstractItemView::NoEditTriggers);
    view->setAlternatingRowColors(true);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    // One height for every row: the header keeps no size per row, which a long grid needs.
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    new GridColumns(view, stretchColumn);
    return view;
}

// Calls onRow with the current row whenever it changes (a click or a key in the grid).
template <class F> void onCurrentRow(QTableView* view, QObject* context, F onRow) {
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, context,
                     [onRow](const QModelIndex& current, const QModelIndex&) {
                         if (current.isValid()) {
                             onRow(current.row());
                         }
                     });
}
