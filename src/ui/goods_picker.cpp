/*
 * Shows the goods catalogue in a sortable, read-only grid and hands the chosen item to a receipt.
 * GoodsTableModel holds a copy of the catalogue, which showPicker refills on each opening. A
 * QSortFilterProxyModel sits between that model and the grid, so every row taken from the grid is
 * mapped back to the source before use. A double click, and Enter in the grid (caught by
 * eventFilter), lead to addCurrent, which passes the item to the receipt given by setReceipt. The
 * find dialog is built on first use, then reused, and drives findNext over the sorted rows.
 */
#include "ui/goods_picker.h"

#include "common/number_format.h"
#include "db/goods_catalogue.h"
#include "ui/grid_columns.h"
#include "ui/message_box.h"
#include "ui/receipt_lines_model.h"
#include "ui/window_places.h"

#include <QAbstractTableModel>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QVBoxLayout>

// The goods catalogue as the picker shows it: read-only, with the values to sort by under
// Qt::UserRole (numbers as numbers).
class GoodsTableModel : public QAbstractTableModel {
public:
    // kColumnCount closes the list and gives the column count, so a new column goes before it and
    // needs a title at the same place in headerData.
    enum Column { kCode, kNaim, kEdIzm, kOst, kPrice, kBarCode, kColumnCount };

    using QAbstractTableModel::QAbstractTableModel;

    // The whole list is replaced between begin and end reset, so the proxy and the grid drop their
    // old rows and current index before the new rows show.
    void reset(std::vector<GoodsRecord> goods) {
        beginResetModel();
        m_goods = std::move(goods);
        endResetModel();
    }
    // at() throws on a row outside the list rather than reading past it.
    const GoodsRecord& goods(int row) const { return m_goods.at(static_cast<size_t>(row)); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : int(m_goods.size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override {
        return parent.isValid() ? 0 : kColumnCount;
    }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override {
        if (!index.isValid()) {
            return {};
        }
        const GoodsRecord& g = goods(index.row());
        const int column = index.column();
        // Code, stock and price are right-aligned and the rest left-aligned.
        if (role == Qt::TextAlignmentRole) {
            const bool number = column == kCode || column == kOst || column == kPrice;
            return QVariant::fromValue(Qt::AlignVCenter |
                                       (number ? Qt::AlignRight : Qt::AlignLeft));
        }
        // Qt::UserRole gives the proxy its sort key. The code and the raw units of the two money
        // columns come back as numbers, so code 9 sorts before 10. The text columns break out of
        // the switch and fall through to their display text, which the proxy compares ignoring
        // case and by locale.
        if (role == Qt::UserRole) {
            switch (column) {
            case kCode:
                return g.code;
            case kOst:
                return qlonglong(g.Ost.units());
            case kPrice:
                return qlonglong(g.Price.units());
            default:
                break;
            }
        } else if (role != Qt::DisplayRole) {
            return {};
        }
        switch (column) {
        case kCode:
            return QString::number(g.code);
        case kNaim:
            return g.Naim;
        case kEdIzm:
            return g.EdIzm;
        case kOst:
            return fmt::formatMoney(g.Ost);
        case kPrice:
            return fmt::formatMoney(g.Price);
        case kBarCode:
            return g.BarCode;
        }
        return {};
    }
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
            return QAbstractTableModel::headerData(section, orientation, role);
        }
        static const QStringList titles = {
            QStringLiteral("Код"),     QStringLiteral("Наименование"), QStringLiteral("Ед.изм."),
            QStringLiteral("Остаток"), QStringLiteral("Цена"),         QStringLiteral("ШК"),
        };
        // A section outside the six titles gets no value.
        return section >= 0 && section < titles.size() ? titles[section] : QVariant();
    }

private:
    std::vector<GoodsRecord> m_goods;
};

TfGoods::TfGoods(QSqlDatabase db, QWidget* parent)
    : QDialog(parent)
    , m_db(std::move(db))
    , m_goods(new GoodsTableModel(this))
    , m_sorted(new QSortFilterProxyModel(this))
    , m_grid(new QTableView(this))
    , m_keepOpen(new QCheckBox(QStringLiteral("Не закрывать подбор после выбора"), this))
    , m_summing(new QCheckBox(QStringLiteral("Суммировать одинаковые позиции"), this)) {
    setObjectName(QStringLiteral("TfGoods"));
    setWindowTitle(QStringLiteral("Подбор"));
    setModal(true);
    resize(880, 480);
    window_places::keepOnScreen(this);

    m_sorted->setSourceModel(m_goods);
    m_sorted->setSortRole(Qt::UserRole);
    m_sorted->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_sorted->setSortLocaleAware(true);
    m_grid->setObjectName(QStringLiteral("goodsGrid"));
    m_grid->setModel(m_sorted);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setAlternatingRowColors(true);
    m_grid->setWordWrap(true);
    m_grid->verticalHeader()->hide();
    m_grid->horizontalHeader()->setSectionsMovable(true);
    m_grid->horizontalHeader()->setHighlightSections(false);
    // Index -1 leaves no column sorted at first, so the rows keep the order loadGoods gives until
    // a title is clicked.
    m_grid->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_grid->setSortingEnabled(true); // a click on a title sorts and shows the mark
    // Rows fit their text again whenever the name column changes its width.
    m_columns = new GridColumns(m_grid, GoodsTableModel::kNaim);
    connect(m_columns, &GridColumns::fitted, m_grid, &QTableView::resizeRowsToContents);
    // The filter lets Enter on the grid add the current item (see eventFilter).
    m_grid->installEventFilter(this);
    connect(m_grid, &QTableView::doubleClicked, this, &TfGoods::addCurrent);

    m_keepOpen->setObjectName(QStringLiteral("keepOpenBox"));
    m_keepOpen->setChecked(true);
    m_summing->setObjectName(QStringLiteral("summingBox"));
    m_summing->setChecked(true);
    auto* find = new QPushButton(QStringLiteral("Найти…"), this);
    find->setObjectName(QStringLiteral("findButton"));
    // Never auto-default, so it does not become the default button and Enter does not press it.
    find->setAutoDefault(false);
    find->setToolTip(QStringLiteral("Поиск в списке товаров (Ctrl+F)"));
    connect(find, &QPushButton::clicked, this, &TfGoods::openFindDialog);
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this,
            &TfGoods::openFindDialog);

    auto* options = new QHBoxLayout;
    options->addWidget(m_keepOpen);
    options->addSpacing(12);
    options->addWidget(m_summing);
    options->addStretch(1);
    options->addWidget(find);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_grid, 1);
    layout->addLayout(options);
}

void TfGoods::showPicker() {
    // An invalid connection gives an empty list instead of a query. Columns and rows are sized
    // before the first row's name cell is made current, so typing and Enter act on a row at once.
    m_goods->reset(m_db.isValid() ? loadGoods(m_db) : std::vector<GoodsRecord>());
    m_columns->fit();
    m_grid->resizeRowsToContents();
    if (m_sorted->rowCount() > 0) {
        m_grid->setCurrentIndex(m_sorted->index(0, GoodsTableModel::kNaim));
    }
    // open() shows the dialog modal and returns at once; no result is awaited here.
    open();
    m_grid->setFocus();
}

void TfGoods::addCurrent() {
    const QModelIndex current = m_grid->currentIndex();
    // The current index belongs to the proxy, so its row is mapped to the source before the record
    // is read. With no current row, a default-constructed GoodsRecord is passed on.
    const GoodsRecord goods =
        current.isValid() ? m_goods->goods(m_sorted->mapToSource(current).row()) : GoodsRecord{};
    // Without a receipt set, the choice goes nowhere, yet the dialog still closes when the
    // keep-open box is cleared.
    if (m_receipt) {
        m_receipt->addGoods(goods, m_summing->isChecked());
    }
    if (!m_keepOpen->isChecked()) {
        accept();
    }
}

bool TfGoods::findNext(const QString& text, bool anyColumn) {
    const int rows = m_sorted->rowCount();
    if (rows == 0 || text.isEmpty()) {
        return false;
    }
    const QModelIndex current = m_grid->currentIndex();
    // Without a current cell, the name column is searched from the top.
    const int column = current.isValid() ? current.column() : GoodsTableModel::kNaim;
    const int from = current.isValid() ? current.row() + 1 : 0;
    // The search starts one row below the current one and wraps round: with 5 rows and row 3
    // current, it checks rows 4, 0, 1, 2 and lastly 3 itself.
    for (int step = 0; step < rows; ++step) {
        const int row = (from + step) % rows;
        for (int c = 0; c < GoodsTableModel::kColumnCount; ++c) {
            if (!anyColumn && c != column) {
                continue;
            }
            const QModelIndex cell = m_sorted->index(row, c);
            // Cells are compared by display text, so money matches as fmt::formatMoney writes it
            // and a code by its digits.
            if (cell.data().toString().contains(text, Qt::CaseInsensitive)) {
                // The match is made current in the column that was current, not the one that
                // matched, so the next search goes on in the same column.
                m_grid->setCurrentIndex(m_sorted->index(row, column));
                m_grid->scrollTo(m_grid->currentIndex());
                return true;
            }
        }
    }
    return false;
}

void TfGoods::openFindDialog() {
    // Built once as a child of the picker, so its text and check box keep their values between
    // openings.
    if (!m_findDialog) {
        m_findDialog = new QDialog(this);
        m_findDialog->setObjectName(QStringLiteral("findDialog"));
        m_findDialog->setWindowTitle(QStringLiteral("Поиск"));
        auto* text = new QLineEdit(m_findDialog);
        text->setObjectName(QStringLiteral("findText"));
        text->setMinimumWidth(260);
        auto* anyColumn = new QCheckBox(QStringLiteral("Во всех столбцах"), m_findDialog);
        anyColumn->setObjectName(QStringLiteral("findAnyColumn"));
        auto* buttons = new QDialogButtonBox(m_findDialog);
        QPushButton* next =
            buttons->addButton(QStringLiteral("Найти далее"), QDialogButtonBox::ActionRole);
        // Default button, so Enter in the text field searches again.
        next->setDefault(true);
        buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
        connect(buttons, &QDialogButtonBox::rejected, m_findDialog, &QDialog::reject);
        // A failed search is reported in a message box over the find dialog, and the current row
        // stays where it was.
        connect(next, &QPushButton::clicked, this, [this, text, anyColumn] {
            if (!findNext(text->text(), anyColumn->isChecked())) {
                message_box::show(m_findDialog, QMessageBox::Information, QStringLiteral("Поиск"),
                                  "«" + text->text() + "» не найдено");
            }
        });
        auto* layout = new QVBoxLayout(m_findDialog);
        auto* row = new QHBoxLayout;
        row->addWidget(new QLabel(QStringLiteral("Найти:"), m_findDialog));
        row->addWidget(text, 1);
        layout->addLayout(row);
        layout->addWidget(anyColumn);
        layout->addWidget(buttons);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }
    // show() keeps the find dialog modeless beside the picker. raise and activateWindow bring it
    // to the front when it is already showing.
    m_findDialog->show();
    m_findDialog->raise();
    m_findDialog->activateWindow();
}

bool TfGoods::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Return and Enter on the grid add the current item and are consumed, so neither the grid
        // nor the dialog's own key handling sees them. Every other event goes on as usual.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            addCurrent();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
