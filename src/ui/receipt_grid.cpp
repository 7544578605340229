/*
 * Sets up the receipt table view, with LineDelegate choosing each column's editor. Beneath it is a
 * footer bar whose total label and caption are kept aligned with the "Сумма" column. placeFooter()
 * runs on every column resize or move, header geometry change, horizontal scroll and view resize.
 * refreshFooter() runs when the model signals changed. The event filter on the view appends a line
 * and opens it for editing on Insert, or on Down from the last non-empty line.
 */
#include "ui/receipt_grid.h"

#include "common/number_format.h"
#include "ui/grid_columns.h"
#include "ui/number_input.h"
#include "ui/receipt_lines_model.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

namespace {

using Column = ReceiptLinesModel::Column;

// Editors of the receipt grid's cells.
class LineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        // The VAT column is edited with a pick list that shows each name and keeps its code as
        // item data.
        if (index.column() == Column::kTax) {
            auto* box = new QComboBox(parent);
            for (const auto& [code, name] : ReceiptLinesModel::vatPickList()) {
                box->addItem(name, code);
            }
            return box;
        }
        // Codes take digits only; quantity, price and sum take decimals in the system's format.
        switch (index.column()) {
        case Column::kCode:
            return number_input::makeEditor(parent, number_input::Kind::Whole);
        case Column::kKolVo:
        case Column::kPrice:
        case Column::kSumma:
            return number_input::makeEditor(parent, number_input::Kind::Decimal);
        default:
            break;
        }
        // Other columns get a plain field, cut to the model's field length where one exists.
        auto* edit = new QLineEdit(parent);
        switch (index.column()) {
        case Column::kNaim:
            edit->setMaxLength(ReceiptLinesModel::kNaimLength);
            break;
        case Column::kEdIzm:
            edit->setMaxLength(ReceiptLinesModel::kEdIzmLength);
            break;
        case Column::kBarCode:
            edit->setMaxLength(ReceiptLinesModel::kBarCodeLength);
            break;
        default:
            break;
        }
        edit->setFrame(false);
        Q_UNUSED(option);
        return edit;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // Selects the item whose code equals the cell's edit value; findData() gives -1 when
            // none does, which leaves the box with no selection.
            box->setCurrentIndex(box->findData(index.data(Qt::EditRole)));
            return;
        }
        QStyledItemDelegate::setEditorData(editor, index);
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model,
                      const QModelIndex& index) const override {
        if (auto* box = qobject_cast<QComboBox*>(editor)) {
            // The code is written to the model, not the name shown.
            model->setData(index, box->currentData());
            return;
        }
        QStyledItemDelegate::setModelData(editor, model, index);
    }
};

} // namespace

// The total and its caption are children of the footer bar, so their geometry is in the bar's
// coordinates.
ReceiptGrid::ReceiptGrid(ReceiptLinesModel* model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_view(new QTableView(this))
    , m_footerBar(new QWidget(this))
    , m_footer(new QLabel(m_footerBar))
    , m_footerCaption(new QLabel(QStringLiteral("Итого:"), m_footerBar)) {
    m_view->setObjectName(QStringLiteral("receiptGrid"));
    m_view->setModel(model);
    m_view->setItemDelegate(new LineDelegate(m_view));
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    // AnyKeyPressed lets typing on a selected cell start editing it.
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                            QAbstractItemView::AnyKeyPressed);
    m_view->setAlternatingRowColors(true);
    m_view->horizontalHeader()->setSectionsMovable(true);
    m_view->horizontalHeader()->setHighlightSections(false);
    m_view->verticalHeader()->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The filter watches the view for resizes, to move the footer, and for Insert and Down.
    m_view->installEventFilter(this);

    const QFontMetrics metrics = fontMetrics();
    const auto width = [&](const QString& sample) {
        // The sample's text width plus 24 pixels.
        return metrics.horizontalAdvance(sample) + 24;
    };
    // Numbers have room for their usual size even before a line holds one.
    auto* columns = new GridColumns(m_view, Column::kNaim);
    columns->setMinimumWidth(Column::kKolVo, width(QStringLiteral("9999,999")));
    columns->setMinimumWidth(Column::kPrice, width(QStringLiteral("999999,99")));
    columns->setMinimumWidth(Column::kTax, width(QStringLiteral("НДС 10/110 ▾")));
    columns->setMinimumWidth(Column::kSumma, width(QStringLiteral("9999999,99")));
    columns->setMinimumWidth(Column::kBarCode, width(QString(16, u'0')));

    m_footerBar->setObjectName(QStringLiteral("receiptFooter"));
    // One line of text plus 10 pixels.
    m_footerBar->setFixedHeight(metrics.height() + 10);
    m_footer->setObjectName(QStringLiteral("receiptTotal"));
    m_footer->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QFont bold = m_footer->font();
    bold.setBold(true);
    m_footer->setFont(bold);
    m_footerCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_footerBar);

    QHeaderView* header = m_view->horizontalHeader();
    // Each of these signals can shift the "Сумма" column horizontally, so the footer follows it.
    connect(header, &QHeaderView::sectionResized, this, &ReceiptGrid::placeFooter);
    connect(header, &QHeaderView::sectionMoved, this, &ReceiptGrid::placeFooter);
    connect(header, &QHeaderView::geometriesChanged, this, &ReceiptGrid::placeFooter);
    connect(m_view->verticalHeader(), &QHeaderView::geometriesChanged, this,
            &ReceiptGrid::placeFooter);
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &ReceiptGrid::placeFooter);
    connect(model, &ReceiptLinesModel::changed, this, &ReceiptGrid::refreshFooter);
    // Shows the total of the lines already in the model.
    refreshFooter();
}

void ReceiptGrid::refreshFooter() {
    m_footer->setText(fmt::formatMoney(m_model->total()));
    placeFooter();
}

void ReceiptGrid::placeFooter() {
    QHeaderView* header = m_view->horizontalHeader();
    // Maps the column's left edge into footer-bar coordinates: the view's position, its frame and
    // the row-number header, plus the section's viewport position, which already reflects
    // scrolling and moved columns, minus the bar's position. Example: view at x 0 with a 1-pixel
    // frame, a 30-pixel row header and the section at 400 puts the total at x 431.
    const int x = m_view->x() + m_view->frameWidth() + m_view->verticalHeader()->width() +
                  header->sectionViewportPosition(Column::kSumma) - m_footerBar->x();
    const int width = header->sectionSize(Column::kSumma);
    // Ending 4 pixels short of the column's right border keeps the text off the grid line.
    m_footer->setGeometry(x, 0, width - 4, m_footerBar->height());
    // The caption sits just left of the total's text, which is aligned right in the column.
    const int textLeft =
        x + width - 4 - m_footer->fontMetrics().horizontalAdvance(m_footer->text());
    const int captionWidth = m_footerCaption->sizeHint().width();
    // The caption ends 6 pixels before the total's text, so it moves as the total gets wider.
    m_footerCaption->setGeometry(textLeft - captionWidth - 6, 0, captionWidth,
                                 m_footerBar->height());
}

void ReceiptGrid::appendLineAndEdit() {
    // Editing starts in the name column of the new line.
    const int row = m_model->appendEmptyLine();
    const QModelIndex cell = m_model->index(row, Column::kNaim);
    m_view->setCurrentIndex(cell);
    m_view->edit(cell);
}

bool ReceiptGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_view && event->type() == QEvent::Resize) {
        // The resize event is not consumed; it also reaches the view through the base call below.
        placeFooter();
    }
    // Lines are appended only while the grid is editable; with NoEditTriggers the keys keep their
    // usual meaning.
    if (watched == m_view && event->type() == QEvent::KeyPress &&
        m_view->editTriggers() != QAbstractItemView::NoEditTriggers) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const int rows = m_model->rowCount();
        const int current = m_view->currentIndex().row();
        const bool onLastLine = rows > 0 && current == rows - 1;
        // Down on an empty grid, or on a last line that is not empty, appends a line. Anywhere
        // else, Down moves as usual. Returning true keeps the view from also moving the cursor.
        if (key->key() == Qt::Key_Insert ||
            (key->key() == Qt::Key_Down &&
             (rows == 0 || (onLastLine && !m_model->isEmptyLine(current))))) {
            appendLineAndEdit();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
