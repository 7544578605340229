/*
 * GridColumns sizes a table's columns to their titles and sampled content, and redoes it as the
 * model changes until the operator takes over. Model signals, shown or hidden columns and the
 * view's Show event all go through scheduleFit, a zero-interval single-shot timer, so a burst of
 * changes gives one fit. fit sizes each visible column, then fillSpare widens the stretch column
 * to the viewport's free width, and does so again on each viewport resize. A mouse press on the
 * header (seen by the event filter), followed by a resize or move, or a double click on a handle,
 * sets operator mode, and no later fit changes a width. m_adjusting marks the resizes the code
 * makes itself, so they are not taken for the operator's.
 */
#include "ui/grid_columns.h"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>

// The view is the parent, so the sizer is deleted with the view and of() can find it among the
// view's children.
GridColumns::GridColumns(QTableView* view, int stretchColumn)
    : QObject(view)
    , m_view(view)
    , m_stretch(stretchColumn) {
    // of() looks up exactly this name among the view's direct children.
    setObjectName(QStringLiteral("gridColumns"));
    QHeaderView* header = view->horizontalHeader();
    // Qt's own last-section stretch is off because fillSpare stretches the chosen column, which
    // need not be the last.
    header->setStretchLastSection(false);
    // The header's contents precision is what bounds the rows that sizeHintForColumn measures in
    // fit.
    header->setResizeContentsPrecision(kSampleRows);
    m_fitTimer.setSingleShot(true);
    // Interval 0 fires once control returns to the event loop, so a thousand dataChanged signals
    // in one pass give a single fit.
    m_fitTimer.setInterval(0);
    connect(&m_fitTimer, &QTimer::timeout, this, &GridColumns::fit);

    // Only a resize or move made with the mouse on the header is the operator's: the program
    // hides, shows and sizes columns too.
    connect(header, &QHeaderView::sectionResized, this, [this] {
        // fit and fillSpare call resizeSection, which emits sectionResized; without this guard
        // every fit would schedule another.
        if (m_adjusting) {
            return;
        }
        if (m_pressed) {
            operatorChanged();
        } else {
            scheduleFit(); // a column shown or hidden
        }
    });
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        if (!m_adjusting && m_pressed) {
            operatorChanged();
        }
    });
    connect(header, &QHeaderView::sectionHandleDoubleClicked, this, &GridColumns::operatorChanged);
    header->viewport()->installEventFilter(this);
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);

    if (QAbstractItemModel* model = view->model()) {
        connect(model, &QAbstractItemModel::modelReset, this, &GridColumns::scheduleFit);
        connect(model, &QAbstractItemModel::layoutChanged, this, &GridColumns::scheduleFit);
        connect(model, &QAbstractItemModel::rowsInserted, this, &GridColumns::scheduleFit);
        connect(model, &QAbstractItemModel::rowsRemoved, this, &GridColumns::scheduleFit);
        connect(model, &QAbstractItemModel::dataChanged, this, &GridColumns::scheduleFit);
    }
    // The first sizing runs at once, with whatever rows the model has now.
    fit();
}

GridColumns* GridColumns::of(const QTableView* view) {
    return view->findChild<GridColumns*>(QStringLiteral("gridColumns"), Qt::FindDirectChildrenOnly);
}

void GridColumns::setMinimumWidth(int column, int width) {
    m_minimum.insert(column, width);
    scheduleFit();
}

int GridColumns::stretchColumn() const {
    const int count = m_view->horizontalHeader()->count();
    // An out-of-range or negative m_stretch gives the last column: with m_stretch 5 and 3 columns,
    // column 2. An empty header gives -1, which fillSpare refuses.
    return m_stretch >= 0 && m_stretch < count ? m_stretch : count - 1;
}

void GridColumns::scheduleFit() {
    if (!m_operator) {
        m_fitTimer.start();
    }
}

void GridColumns::fit() {
    // A direct call cancels a pending timer fit, so the same changes are not measured twice.
    m_fitTimer.stop();
    if (m_operator || !m_view->model()) {
        return;
    }
    QHeaderView* header = m_view->horizontalHeader();
    const int stretch = stretchColumn();
    m_adjusting = true;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column)) {
            continue;
        }
        // The title is never cut; the content is, beyond the limit.
        const int title = header->sectionSizeHint(column);
        // Public through the base class; the table measures its first rows.
        const int content =
            static_cast<const QAbstractItemView*>(m_view)->sizeHintForColumn(column);
        const int limit = column == stretch ? kMaxStretchWidth : kMaxWidth;
        // The title always wins, and the minimum beats both: title 80, content 500 gives 320 for a
        // plain column and 500 for the stretch column (limit 560).
        const int width = std::max({title, std::min(content, limit), m_minimum.value(column, 0)});
        if (column == stretch) {
            // Kept before fillSpare widens the column, so a narrower viewport can shrink it back
            // to this width but not below.
            m_stretchNatural = width;
        }
        header->resizeSection(column, width);
    }
    m_adjusting = false;
    fillSpare();
    emit fitted();
}

void GridColumns::fillSpare() {
    QHeaderView* header = m_view->horizontalHeader();
    const int stretch = stretchColumn();
    if (m_operator || stretch < 0 || header->isSectionHidden(stretch) || m_stretchNatural == 0) {
        return;
    }
    const int others = header->length() - header->sectionSize(stretch);
    // Viewport 900 and others 600 give 300 if the natural width is 250; with viewport 700 the 100
    // left is less than 250, so 250 stays and the grid scrolls.
    const int width = std::max(m_stretchNatural, m_view->viewport()->width() - others);
    // Nothing happens and no fitted is emitted when the width would not change, e.g. a resize that
    // keeps the viewport's width.
    if (width != header->sectionSize(stretch)) {
        m_adjusting = true;
        header->resizeSection(stretch, width);
        m_adjusting = false;
        emit fitted();
    }
}

void GridColumns::operatorChanged() {
    // Nothing in this class sets m_operator back to false, so the widths stay the operator's.
    m_operator = true;
    m_fitTimer.stop();
}

bool GridColumns::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view->horizontalHeader()->viewport()) {
        if (event->type() == QEvent::MouseButtonPress) {
            m_pressed = true;
        } else if (event->type() == QEvent::MouseButtonRelease) {
            m_pressed = false;
        }
    } else if (watched == m_view->viewport() && event->type() == QEvent::Resize) {
        fillSpare();
    } else if (watched == m_view && event->type() == QEvent::Show) {
        // What the grid shows now (its visible rows) decides the widths.
        scheduleFit();
    }
    // Always false: the header and the view still get every event they watch for themselves.
    return false;
}
