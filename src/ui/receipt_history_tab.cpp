/*
 * Shows a grid of stored receipt headers, either printed ("HeadCheck") or queued
 * ("HeadCheckOtloj"), beside a read-only fixed-width pane holding the selected receipt as text.
 * The constructor picks one of two column sets by Kind and places grid and pane in a splitter. It
 * then routes the grid's current row to showReceipt. showReceipt turns the row into the header key
 * through the model and asks the matching receipt_text function for the lines. m_kind is set once
 * and chooses both the model and the text function, so the two always read the same tables.
 */
#include "ui/receipt_history_tab.h"

#include "ui/grid_view.h"
#include "ui/paged_table_model.h"
#include "ui/receipt_text.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QTextEdit>

namespace {

using Kind = PagedTableModel::Kind;
using Column = PagedTableModel::Column;

// Printed headers are joined to "typeCheck" for the type name and to "typetax" for the tax system
// name. The left joins keep headers whose codes have no match. The column list order is the grid's
// column order, and h."nn" is the row key.
PagedTableModel* printedModel(const QSqlDatabase& db, QObject* parent) {
    return new PagedTableModel(
        db, QStringLiteral(R"("HeadCheck" h LEFT JOIN "typeCheck" t ON t."nn" = h."TypeCheck"
            LEFT JOIN "typetax" x ON x."code" = h."typeTax")"),
        QStringLiteral(R"(h."nn")"),
        {
            {QStringLiteral("№ кассы"), QStringLiteral(R"(h."NumPos")"), Kind::Number},
            {QStringLiteral("№ смены"), QStringLiteral(R"(h."NumSession")"), Kind::Number},
            {QStringLiteral("№ чека"), QStringLiteral(R"(h."NumCheck")"), Kind::Number},
            {QStringLiteral("Дата"), QStringLiteral(R"(h."DateCheck")"), Kind::Date},
            {QStringLiteral("Время"), QStringLiteral(R"(h."TimeCheck")"), Kind::Time},
            {QStringLiteral("Тип чека"), QStringLiteral(R"(t."Naim")"), Kind::Text},
            {QStringLiteral("Сумма чека"), QStringLiteral(R"(h."SummCheck")"), Kind::Money},
            {QStringLiteral("Эл.чек"), QStringLiteral(R"(h."eShop")"), Kind::Flag},
            {QStringLiteral("Email/телефон клиента"), QStringLiteral(R"(h."EmailTelephone")"),
             Kind::Text},
            {QStringLiteral("№ документа"), QStringLiteral(R"(h."NumDoc")"), Kind::Text},
            {QStringLiteral("Система налогообложения"), QStringLiteral(R"(x."naim")"), Kind::Text},
        },
        parent, QStringLiteral(R"("HeadCheck" h)"));
}

// Queued headers have no "typetax" join, so the tax system column shows the raw h."typeTax" code
// as a number. The h."eShop" flag column has an empty title.
PagedTableModel* queuedModel(const QSqlDatabase& db, QObject* parent) {
    return new PagedTableModel(
        db,
        QStringLiteral(R"("HeadCheckOtloj" h LEFT JOIN "typeCheck" t ON t."nn" = h."TypeCheck")"),
        QStringLiteral(R"(h."nn")"),
        {
            {QStringLiteral("Дата"), QStringLiteral(R"(h."DateCheck")"), Kind::Date},
            {QStringLiteral("Время"), QStringLiteral(R"(h."TimeCheck")"), Kind::Time},
            {QStringLiteral("№ кассы"), QStringLiteral(R"(h."NumPos")"), Kind::Number},
            {QStringLiteral("№ док."), QStringLiteral(R"(h."NumDoc")"), Kind::Text},
            {QStringLiteral("E-mail - № тел."), QStringLiteral(R"(h."EmailTelephone")"),
             Kind::Text},
            {QStringLiteral("Тип чека"), QStringLiteral(R"(t."Naim")"), Kind::Text},
            {QString(), QStringLiteral(R"(h."eShop")"), Kind::Flag},
            {QStringLiteral("Сумма чека"), QStringLiteral(R"(h."SummCheck")"), Kind::Money},
            {QStringLiteral("СНО"), QStringLiteral(R"(h."typeTax")"), Kind::Number},
            {QStringLiteral("Кассир"), QStringLiteral(R"(h."cashier")"), Kind::Number},
            {QStringLiteral("Веб-чек"), QStringLiteral(R"(h."webCheck")"), Kind::Flag},
            {QStringLiteral("Мобильный чек"), QStringLiteral(R"(h."mobileCheck")"), Kind::Flag},
        },
        parent, QStringLiteral(R"("HeadCheckOtloj" h)"));
}

} // namespace

// m_model's initializer reads m_db, which is already valid here only because m_db is declared
// before m_model in the class.
ReceiptHistoryTab::ReceiptHistoryTab(QSqlDatabase db, Kind kind, QWidget* parent)
    : QWidget(parent)
    , m_db(std::move(db))
    , m_kind(kind)
    , m_model(kind == Kind::Printed ? printedModel(m_db, this) : queuedModel(m_db, this)) {
    const bool printed = kind == Kind::Printed;
    m_grid =
        makeGrid(m_model, printed ? QStringLiteral("historyGrid") : QStringLiteral("queueGrid"));
    m_pane = new QTextEdit;
    m_pane->setObjectName(printed ? QStringLiteral("historyPane") : QStringLiteral("queuePane"));
    m_pane->setReadOnly(true);
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    m_pane->setFont(mono);
    // The pane never gets narrower than 42 zero characters of its fixed-width font; the receipt
    // separators are 32 wide.
    m_pane->setMinimumWidth(m_pane->fontMetrics().horizontalAdvance(QString(42, u'0')));
    auto* splitter = new QSplitter;
    splitter->addWidget(m_grid);
    splitter->addWidget(m_pane);
    // With stretch factors 3 and 1, extra width goes three parts to the grid and one to the pane.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(splitter);
    // Every change of the grid's current row renders that row's receipt, whether it comes from a
    // click or a key.
    onCurrentRow(m_grid, this, [this](int row) { showReceipt(row); });
}

// Only the grid is re-read; the pane keeps whatever receipt it last showed.
void ReceiptHistoryTab::refresh() {
    m_model->refresh();
}

void ReceiptHistoryTab::showReceipt(int row) {
    const qint64 nn = m_model->keyAt(row);
    // A key of 0 is taken as no receipt to show, and the pane is left untouched.
    if (nn == 0) {
        return;
    }
    // A queued receipt printed meanwhile has no text any more: the pane keeps what it shows.
    const auto lines =
        m_kind == Kind::Printed ? printedReceiptText(m_db, nn) : queuedReceiptText(m_db, nn);
    // An empty list means the header is no longer in its table, and writing it would blank the
    // pane.
    if (!lines.empty()) {
        showReceiptText(m_pane, lines);
    }
}
