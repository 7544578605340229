/*
 * Builds the cashier tab: a grid over cashier rows read from the database, a menu action that
 * synchronises cashiers, and a group beside the grid with the mobile settings of the selected
 * cashier. Grid edits, loading and saving mobile settings, and synchronisation each run as a job
 * through WindowJobs. Each reply handler refreshes what its job touched and emits jobFinished.
 * m_mobile holds the settings shown in the group, and saveMobileSettings starts from it. The group
 * is enabled only while m_mobile has a value.
 */
#include "ui/cashiers_tab.h"

#include "app/window_jobs.h"
#include "db/pos_record.h"
#include "fiscal/cashier_sync.h"
#include "ui/grid_view.h"
#include "ui/message_box.h"
#include "ui/number_input.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenuBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using Column = RecordTableModel<CashierRecord>::Column;

// Parses the trimmed text as an int. On failure the target keeps its old value, and false refuses
// the edit. For example, " 12 " stores 12, while "12a" leaves the field unchanged.
bool setNumber(int& target, const QVariant& v) {
    bool ok = false;
    const int value = v.toString().trimmed().toInt(&ok);
    if (ok) {
        target = value;
    }
    return ok;
}

} // namespace

CashiersTab::CashiersTab(QSqlDatabase db, WindowJobs* jobs, QWidget* parent)
    : QWidget(parent)
    , m_db(std::move(db))
    , m_jobs(jobs) {
    // Each column is given as a header, a getter and an optional setter. The sync column has no
    // setter, so it cannot be changed from the grid.
    std::vector<Column> columns = {
        {QStringLiteral("№"), [](const CashierRecord& r) { return r.nn; },
         [](CashierRecord& r, const QVariant& v) { return setNumber(r.nn, v); }},
        {QStringLiteral("Ф.И.О."), [](const CashierRecord& r) { return r.FIO; },
         [](CashierRecord& r, const QVariant& v) {
             r.FIO = v.toString();
             return true;
         }},
        {QStringLiteral("ИНН"),
         [](const CashierRecord& r) { return r.inn == 0 ? QString() : QString::number(r.inn); },
         [](CashierRecord& r, const QVariant& v) {
             // Empty text stores 0 and is accepted; 0 is shown as an empty cell. Text that is not
             // a number, such as "abc", also stores 0 but returns false.
             bool ok = false;
             const QString text = v.toString().trimmed();
             const qint64 inn = text.isEmpty() ? 0 : text.toLongLong(&ok);
             r.inn = inn;
             return ok || text.isEmpty();
         }},
        {QStringLiteral("Пароль"), [](const CashierRecord& r) { return r.password; },
         [](CashierRecord& r, const QVariant& v) { return setNumber(r.password, v); }},
        {QStringLiteral("Требуется синхронизировать"),
         [](const CashierRecord& r) { return r.noSync; },
         {},
         true},
    };
    // The loader keeps its own copy of the connection handle, so each reload reads the cashiers
    // again without going through this tab.
    QSqlDatabase readDb = m_db;
    m_model = new RecordTableModel<CashierRecord>(
        std::move(columns), [readDb] { return loadCashiers(readDb); }, this);
    m_model->onEdit = [this](int, const CashierRecord& before, const CashierRecord& after) {
        // The write is keyed by the number from before the edit, so an edit of the № column
        // changes the cashier that had the old number.
        const int nn = before.nn;
        m_jobs->run<CashierEditResult>(
            [nn, after](ServerContext& ctx) {
                CashierEditResult result = editCashier(ctx.sql(), nn, after);
                if (!result.error.isEmpty()) {
                    ctx.logLine(QStringLiteral("Не удалось записать кассира №%1 - %2")
                                    .arg(nn)
                                    .arg(result.error));
                }
                return result;
            },
            [this](const JobReply<CashierEditResult>& reply) {
                // The grid is read again whether or not the job succeeded, so it shows what was
                // stored rather than what was typed.
                reload();
                if (reply.ok()) {
                    for (const QString& message : reply.value->messages) {
                        message_box::show(this, QMessageBox::Warning, {}, message);
                    }
                }
                emit jobFinished();
            });
    };

    auto* layout = new QVBoxLayout(this);
    auto* menu = new QMenuBar;
    // A non-native menu bar keeps the action inside the tab on platforms with a global menu.
    menu->setNativeMenuBar(false);
    m_sync = menu->addAction(QStringLiteral("Синхронизировать в ФР"));
    m_sync->setObjectName(QStringLiteral("actionSynchronise"));
    connect(m_sync, &QAction::triggered, this, &CashiersTab::synchronise);
    layout->setMenuBar(menu);

    auto* row = new QHBoxLayout;
    m_grid = makeGrid(m_model, QStringLiteral("cashierGrid"), true, 1);
    // The №, ИНН and Пароль columns take whole numbers only. The name column is free text.
    for (int column : {0, 2, 3}) {
        m_grid->setItemDelegateForColumn(
            column, new number_input::Delegate(number_input::Kind::Whole, m_grid));
    }
    row->addWidget(m_grid, 1);
    auto* group = new QGroupBox(QStringLiteral("Настройки мобильного кассира"));
    group->setObjectName(QStringLiteral("mobileCashier"));
    auto* form = new QVBoxLayout(group);
    m_noClosePodbor = new QCheckBox(QStringLiteral("Не закрывать подбор после выбора товара"));
    m_noClosePodbor->setObjectName(QStringLiteral("noClosePodbor"));
    m_summPosition = new QCheckBox(QStringLiteral("Суммировать одинаковые позиции в чеке"));
    m_summPosition->setObjectName(QStringLiteral("summPosition"));
    m_registrar = new QComboBox;
    m_registrar->setObjectName(QStringLiteral("num_pos"));
    m_save = new QPushButton(QStringLiteral("Сохранить"));
    m_save->setObjectName(QStringLiteral("saveMobile"));
    connect(m_save, &QPushButton::clicked, this, &CashiersTab::saveMobileSettings);
    form->addWidget(m_noClosePodbor);
    form->addWidget(m_summPosition);
    form->addWidget(m_registrar);
    form->addWidget(m_save);
    form->addStretch();
    row->addWidget(group);
    layout->addLayout(row);
    // The tab starts with no cashier shown: the group is disabled and the register list holds only
    // its blank entry.
    showMobileSettings(std::nullopt);
    onCurrentRow(m_grid, this, [this](int r) { selectCashier(r); });
}

void CashiersTab::reload() {
    m_model->reload();
}

void CashiersTab::fillRegistrars() {
    m_registrar->clear();
    // The blank first entry has no data and stands for "no register". saveMobileSettings turns it
    // into nullopt.
    m_registrar->addItem(QString(), QVariant());
    for (const PosRecord& pos : loadAllPos(m_db)) {
        m_registrar->addItem(pos.NaimLogical, pos.num);
    }
}

void CashiersTab::showMobileSettings(const std::optional<IniCashierRecord>& record) {
    m_mobile = record;
    // The register list is filled again each time, so registers added since the last selection
    // appear.
    fillRegistrars();
    m_noClosePodbor->setChecked(record && record->noClosePodbor);
    m_summPosition->setChecked(record && record->summPosition);
    m_registrar->setCurrentIndex(
        record && record->num_pos ? std::max(0, m_registrar->findData(*record->num_pos)) : 0);
    for (QWidget* w :
         {static_cast<QWidget*>(m_noClosePodbor), static_cast<QWidget*>(m_summPosition),
          static_cast<QWidget*>(m_registrar), static_cast<QWidget*>(m_save)}) {
        w->setEnabled(record.has_value());
    }
}

void CashiersTab::selectCashier(int row) {
    const CashierRecord* cashier = m_model->at(row);
    if (!cashier) {
        return;
    }
    const int nn = cashier->nn;
    // Choosing the cashier already shown starts no job and keeps any unsaved changes in the group.
    if (m_mobile && m_mobile->code_cash == nn) {
        return;
    }
    m_jobs->run<std::optional<IniCashierRecord>>(
        [nn](ServerContext& ctx) {
            auto record = ensureIniCashier(ctx.sql(), nn);
            if (!record) {
                ctx.logLine(
                    QStringLiteral("Не удалось записать настройки мобильного кассира №%1").arg(nn));
            }
            return record;
        },
        [this, nn](const JobReply<std::optional<IniCashierRecord>>& reply) {
            // A later click may have chosen another cashier meanwhile.
            const CashierRecord* now = m_model->at(m_grid->currentIndex().row());
            if (now && now->nn == nn) {
                // A failed job passes nullopt, which disables the group.
                showMobileSettings(reply.ok() ? *reply.value : std::nullopt);
            }
            emit jobFinished();
        });
}

void CashiersTab::saveMobileSettings() {
    if (!m_mobile) {
        return;
    }
    // Starting from a copy of m_mobile keeps the fields the group does not show, such as
    // code_cash.
    IniCashierRecord record = *m_mobile;
    record.noClosePodbor = m_noClosePodbor->isChecked();
    record.summPosition = m_summPosition->isChecked();
    const QVariant num = m_registrar->currentData();
    record.num_pos = num.isValid() ? std::optional<int>(num.toInt()) : std::nullopt;
    // m_mobile takes the new values before the job runs. A failed write is only logged on the job
    // side, and the group keeps showing the new values.
    m_mobile = record;
    m_jobs->run<bool>(
        [record](ServerContext& ctx) {
            const bool ok = updateIniCashier(ctx.sql(), record);
            if (!ok) {
                ctx.logLine(QStringLiteral("Не удалось записать настройки мобильного кассира №%1")
                                .arg(record.code_cash));
            }
            return ok;
        },
        [this](const JobReply<bool>&) { emit jobFinished(); });
}

void CashiersTab::synchronise() {
    // The action stays disabled until the reply arrives, so a second synchronisation cannot start
    // in the meantime.
    m_sync->setEnabled(false);
    const bool posted = m_jobs->run<CashierSyncResult>(
        [](ServerContext& ctx) { return synchroniseCashiers(ctx); },
        [this](const JobReply<CashierSyncResult>& reply) {
            m_sync->setEnabled(true);
            reload();
            if (!reply.ok()) {
                message_box::show(this, QMessageBox::Critical, QStringLiteral("Синхронизация"),
                                  reply.error);
            }
            emit jobFinished();
        });
    // A job that was not posted sends no reply, so the action is enabled again here.
    if (!posted) {
        m_sync->setEnabled(true);
    }
}
