/*
 * Presents the goods catalogue as an editable grid and writes each edit, and the clearing of the
 * whole catalogue, through engine jobs. The model reads through the connection the tab was given,
 * while stores run on the SQL of the context each job receives. After every job, whatever it
 * returned, the tab reloads from the database and emits jobFinished. A failed write is only
 * logged, so the reload puts the stored values back in the grid.
 */
#include "ui/goods_tab.h"

#include "app/window_jobs.h"
#include "common/number_format.h"
#include "exchange/supervisor_receipt.h"
#include "ui/grid_view.h"
#include "ui/message_box.h"
#include "ui/number_input.h"

#include <QMenuBar>
#include <QVBoxLayout>

namespace {

using Column = RecordTableModel<GoodsRecord>::Column;

// Builds a column that reads and writes one QString member through a member pointer; any entered
// text is accepted.
Column textColumn(const QString& title, QString GoodsRecord::*field) {
    return {title, [field](const GoodsRecord& r) { return r.*field; },
            [field](GoodsRecord& r, const QVariant& v) {
                r.*field = v.toString();
                return true;
            }};
}

// Shows the value formatted and takes entered text through parseEnteredAmount. Text that does not
// parse returns false and leaves the field as it was.
Column moneyColumn(const QString& title, Money GoodsRecord::*field) {
    return {title, [field](const GoodsRecord& r) { return fmt::formatMoney(r.*field); },
            [field](GoodsRecord& r, const QVariant& v) {
                const auto value = parseEnteredAmount(v.toString());
                if (value) {
                    r.*field = *value;
                }
                return value.has_value();
            }};
}

} // namespace

GoodsTab::GoodsTab(QSqlDatabase db, WindowJobs* jobs, QWidget* parent)
    : QWidget(parent)
    , m_db(std::move(db))
    , m_jobs(jobs) {
    std::vector<Column> columns = {
        {QStringLiteral("Код"), [](const GoodsRecord& r) { return QString::number(r.code); },
         [](GoodsRecord& r, const QVariant& v) {
             // The code is trimmed before parsing, so " 42 " is stored as 42; text that is not a
             // whole number returns false the same way.
             const auto code = fmt::parseInt64(v.toString().trimmed());
             if (code) {
                 r.code = *code;
             }
             return code.has_value();
         }},
        textColumn(QStringLiteral("Наименование"), &GoodsRecord::Naim),
        textColumn(QStringLiteral("Ед.изм."), &GoodsRecord::EdIzm),
        moneyColumn(QStringLiteral("Остаток"), &GoodsRecord::Ost),
        moneyColumn(QStringLiteral("Цена"), &GoodsRecord::Price),
        textColumn(QStringLiteral("ШК"), &GoodsRecord::BarCode),
    };
    // The loader captures its own copy of the handle, so the model reads through the same
    // connection as the tab.
    QSqlDatabase readDb = m_db;
    m_model = new RecordTableModel<GoodsRecord>(
        std::move(columns), [readDb] { return loadGoods(readDb); }, this);
    // Only the record after the edit goes to the job, captured by value for use on the engine. A
    // failure line names the goods code and the error text.
    m_model->onEdit = [this](int, const GoodsRecord&, const GoodsRecord& after) {
        m_jobs->run<bool>(
            [after](ServerContext& ctx) {
                QString error;
                const bool ok = updateGoods(ctx.sql(), after, &error);
                if (!ok) {
                    ctx.logLine(QStringLiteral("Не удалось записать товар %1 - %2")
                                    .arg(after.code)
                                    .arg(error));
                }
                return ok;
            },
            [this](const JobReply<bool>&) {
                reload();
                emit jobFinished();
            });
    };
    auto* layout = new QVBoxLayout(this);
    auto* menu = new QMenuBar;
    menu->setNativeMenuBar(false);
    QAction* clear = menu->addAction(QStringLiteral("Очистить товары"));
    clear->setObjectName(QStringLiteral("actionClearGoods"));
    connect(clear, &QAction::triggered, this, &GoodsTab::clearAll);
    layout->setMenuBar(menu);
    m_grid = makeGrid(m_model, QStringLiteral("goodsGrid"), true, 1);
    m_grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
    using number_input::Delegate;
    using number_input::Kind;
    // Delegates go by position in the column list above: 0 is the code as whole numbers, 3 the
    // stock, which may be negative, and 4 the price. A change in column order must move these too.
    m_grid->setItemDelegateForColumn(0, new Delegate(Kind::Whole, m_grid));
    m_grid->setItemDelegateForColumn(3, new Delegate(Kind::SignedDecimal, m_grid));
    m_grid->setItemDelegateForColumn(4, new Delegate(Kind::Decimal, m_grid));
    layout->addWidget(m_grid);
}

void GoodsTab::reload() {
    m_model->reload();
}

void GoodsTab::clearAll() {
    const int count = m_model->rowCount();
    // With no rows, nothing is asked or done. Otherwise the question shows the count, e.g. "Будет
    // удалено записей: 120."
    if (count == 0 ||
        !message_box::ask(
            this, QStringLiteral("Очистить товары"),
            QStringLiteral("Удалить все товары? Будет удалено записей: %1.").arg(count))) {
        return;
    }
    m_jobs->run<bool>(
        [](ServerContext& ctx) {
            QString error;
            const bool ok = clearGoods(ctx.sql(), &error);
            // Success and failure are both logged, the failure with the error text.
            ctx.logLine(ok ? QStringLiteral("Список товаров очищен")
                           : QStringLiteral("Не удалось очистить товары - ") + error);
            return ok;
        },
        [this](const JobReply<bool>&) {
            reload();
            emit jobFinished();
        });
}
