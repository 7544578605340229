#pragma once

#include <QAbstractItemModel>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>

class PagedTableModel;

// The look shared by the settings window's grids: whole-row selection, one row at a time,
// row numbers, compact rows. editable: cells open an editor on a double click or a key.
inline QTableView* makeGrid(QAbstractItemModel* model, const QString& name, bool editable = false) {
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
    view->horizontalHeader()->setStretchLastSection(true);
    view->horizontalHeader()->setDefaultSectionSize(110);
    // Wide enough for each title; the cells are not measured (a grid may hold 100 000 rows).
    const QFontMetrics metrics = view->horizontalHeader()->fontMetrics();
    for (int c = 0; c < model->columnCount(); ++c) {
        const QString title = model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        view->setColumnWidth(c, std::max(80, metrics.horizontalAdvance(title) + 24));
    }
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
