/*
 * Shows the shift reports in an upper grid and, in the lower pane of a vertical splitter, the
 * receipts of the shift picked above. Both grids are PagedTableModels over the tab's read-only
 * connection. Each change of the current report row calls showShift, which looks the report up by
 * its key, works out the shift's first day and gives the receipts model a new condition. When
 * either step finds nothing, the receipts model gets the condition "0" instead. "Выгрузить" and
 * "Button1" run as engine jobs, and only their errors reach the operator, in a message box.
 */
#include "ui/shift_reports_tab.h"

#include "app/window_jobs.h"
#include "db/sql_util.h"
#include "exchange/shift_export.h"
#include "fiscal/registrar_connection.h"
#include "ui/grid_view.h"
#include "ui/message_box.h"
#include "ui/paged_table_model.h"

#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

using Kind = PagedTableModel::Kind;

// Fourteen columns: pos, shift, date and time, then four receipt counts as numbers and six sums as
// money, in the order of the two tables below. The grid's key is "nn".
PagedTableModel* reportsModel(const QSqlDatabase& db, QObject* parent) {
    std::vector<PagedTableModel::Column> columns = {
        {QStringLiteral("№ кассы"), QStringLiteral(R"("idPos")"), Kind::Number},
        {QStringLiteral("№ смены"), QStringLiteral(R"("NumSession")"), Kind::Number},
        {QStringLiteral("Дата"), QStringLiteral(R"("date")"), Kind::Date},
        {QStringLiteral("Время"), QStringLiteral(R"("time")"), Kind::Time},
    };
    const char* const counts[][2] = {
        {"Кол-во чеков прихода", "Kol_check_prih"},
        {"Кол-во чеков расхода", "Kol_check_rash"},
        {"Кол-во чеков возврата прихода", "Kol_check_vozv_prih"},
        {"Кол-во чеков возврата расхода", "Kol_check_vozv_rash"},
    };
    for (const auto& c : counts) {
        // The column name is wrapped in double quotes as an SQL identifier, like the fixed columns
        // above: Kol_check_prih becomes "Kol_check_prih", which keeps its mixed case.
        columns.push_back(
            {QString::fromUtf8(c[0]), u'"' + QString::fromUtf8(c[1]) + u'"', Kind::Number});
    }
    const char* const sums[][2] = {
        {"Сумма прихода нал.", "Summ_prih_nal"},
        {"Сумма прихода б.н.", "Summ_prih_bn"},
        {"Сумма расхода нал.", "Summ_rash_nal"},
        {"Сумма расхода б.н.", "Summ_rash_bn"},
        {"Сумма возврата прихода нал.", "Summ_vozv_prih_nal"},
        {"Сумма возврата прихода б.н.", "Summ_vozv_prih_bn"},
    };
    for (const auto& s : sums) {
        columns.push_back(
            {QString::fromUtf8(s[0]), u'"' + QString::fromUtf8(s[1]) + u'"', Kind::Money});
    }
    return new PagedTableModel(db, QStringLiteral(R"("reports")"), QStringLiteral(R"("nn")"),
                               std::move(columns), parent);
}

// TabCheck: the receipts of one shift with their cash and card payments.
PagedTableModel* receiptsModel(const QSqlDatabase& db, QObject* parent) {
    // The inner join shows only receipts that have an EndCheck row, which supplies Sum1 and Sum4.
    // The left join keeps a receipt whose TypeCheck matches no typeCheck row, showing an empty
    // type.
    auto* model = new PagedTableModel(
        db, QStringLiteral(R"("HeadCheck" h INNER JOIN "EndCheck" e ON h."nn" = e."nn_head"
            LEFT JOIN "typeCheck" t ON t."nn" = h."TypeCheck")"),
        QStringLiteral(R"(h."nn")"),
        {
            {QStringLiteral("№ чека"), QStringLiteral(R"(h."NumCheck")"), Kind::Number},
            {QStringLiteral("Дата"), QStringLiteral(R"(h."DateCheck")"), Kind::Date},
            {QStringLiteral("Время"), QStringLiteral(R"(h."TimeCheck")"), Kind::Time},
            {QStringLiteral("Тип чека"), QStringLiteral(R"(t."Naim")"), Kind::Text},
            {QStringLiteral("Сумма чека"), QStringLiteral(R"(h."SummCheck")"), Kind::Money},
            {QStringLiteral("Оплата нал."), QStringLiteral(R"(e."Sum1")"), Kind::Money},
            {QStringLiteral("Оплата б.н."), QStringLiteral(R"(e."Sum4")"), Kind::Money},
            {QStringLiteral("Эл.чек"), QStringLiteral(R"(h."eShop")"), Kind::Flag},
            {QStringLiteral("Email/телефон клиента"), QStringLiteral(R"(h."EmailTelephone")"),
             Kind::Text},
            {QStringLiteral("№ документа"), QStringLiteral(R"(h."NumDoc")"), Kind::Text},
        },
        parent);
    model->setCondition(QStringLiteral("0")); // no report chosen yet
    return model;
}

} // namespace

ShiftReportsTab::ShiftReportsTab(QSqlDatabase db, WindowJobs* jobs, QWidget* parent)
    : QWidget(parent)
    , m_db(std::move(db))
    , m_jobs(jobs)
    , m_reports(reportsModel(m_db, this))
    , m_receipts(receiptsModel(m_db, this)) {
    auto* layout = new QVBoxLayout(this);
    auto* menu = new QMenuBar;
    // The menu bar stays inside the tab instead of moving to a platform's global menu.
    menu->setNativeMenuBar(false);
    QAction* upload = menu->addAction(QStringLiteral("Выгрузить"));
    upload->setObjectName(QStringLiteral("actionUpload"));
    connect(upload, &QAction::triggered, this, &ShiftReportsTab::upload);
    layout->setMenuBar(menu);
    m_grid = makeGrid(m_reports, QStringLiteral("reportsGrid"));
    auto* receipts = makeGrid(m_receipts, QStringLiteral("shiftReceiptsGrid"));
    auto* splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(m_grid);
    splitter->addWidget(receipts);
    layout->addWidget(splitter);
    auto* selectFirst = new QPushButton(QStringLiteral("Button1"));
    selectFirst->setObjectName(QStringLiteral("Button1"));
    connect(selectFirst, &QPushButton::clicked, this, &ShiftReportsTab::selectFirstDevice);
    layout->addWidget(selectFirst, 0, Qt::AlignLeft);
    // onCurrentRow calls showShift with each new current row of the reports grid, so the lower
    // grid follows the selection.
    onCurrentRow(m_grid, this, [this](int row) { showShift(row); });
}

void ShiftReportsTab::refresh() {
    m_reports->refresh();
    m_receipts->refresh();
}

void ShiftReportsTab::showShift(int row) {
    // The receipts the shift export writes: that registrar and shift, dated from the shift's
    // first possible day (it may have crossed midnight) up to the report's date.
    const std::optional<ShiftReportRow> report = findShiftReport(m_db, m_reports->keyAt(row));
    QString error;
    // A report is needed before its first day can be asked for; if either one is missing, the
    // receipts below are blanked.
    const std::optional<QDate> from = report ? shiftFirstDay(m_db, *report, &error) : std::nullopt;
    if (!from) {
        // "0" is false for every row, so the receipts grid empties rather than keeping the
        // previous shift's receipts.
        m_receipts->setCondition(QStringLiteral("0"));
        return;
    }
    // An absent idPos or NumSession is bound as NULL, and "= NULL" is true for no row, so such a
    // report shows no receipts. from may lie before the report's date, for a shift that crossed
    // midnight, and the range then takes in every day from there up to the report's date.
    m_receipts->setCondition(
        QStringLiteral(R"(h."NumPos" = :selNumPos AND h."NumSession" = :selNumSession)"
                       R"( AND h."DateCheck" >= :selDateFrom AND h."DateCheck" <= :selDateCheck)"),
        {{QStringLiteral(":selNumPos"), report->idPos ? QVariant(*report->idPos) : QVariant()},
         {QStringLiteral(":selNumSession"),
          report->NumSession ? QVariant(*report->NumSession) : QVariant()},
         {QStringLiteral(":selDateFrom"), sqlutil::dateValue(*from)},
         {QStringLiteral(":selDateCheck"), sqlutil::dateValue(report->date)}});
}

void ShiftReportsTab::upload() {
    const int row = m_grid->currentIndex().row();
    const qint64 nn = m_reports->keyAt(row);
    // A key of 0 is taken as no report chosen, and nothing is exported.
    if (nn == 0) {
        return;
    }
    // The job writes the export through ctx.sql() into the folder held in the settings (CatZ). It
    // logs where the file went or why it failed, and returns the error text, which is empty on
    // success.
    m_jobs->run<QString>(
        [nn](ServerContext& ctx) {
            QString error;
            const QString path = ZUpLoad(ctx.sql(), nn, ctx.settings().CatZ, &error);
            ctx.logLine(path.isEmpty() ? QStringLiteral("Ошибка выгрузки отчёта - ") + error
                                       : QStringLiteral("Отчёт выгружен в файл - ") + path);
            return path.isEmpty() ? error : QString();
        },
        [this](const JobReply<QString>& reply) {
            // A job that itself failed gives reply.error, and a finished one gives its returned
            // text. Either way an empty text means success, which only the log reports.
            const QString error = reply.ok() ? *reply.value : reply.error;
            if (!error.isEmpty()) {
                message_box::show(this, QMessageBox::Critical, {}, error);
            }
        });
}

void ShiftReportsTab::selectFirstDevice() {
    // The device number 1 is fixed; the button takes no other input and the selection runs as an
    // engine job.
    m_jobs->run<bool>([](ServerContext& ctx) { return selectRegistrarQuietly(ctx, 1); },
                      [this](const JobReply<bool>& reply) {
                          // Nothing to tell when the device was (or was not) made current;
                          // only an error that escaped the driver is shown.
                          if (!reply.ok()) {
                              message_box::show(this, QMessageBox::Critical, {}, reply.error);
                          }
                      });
}
