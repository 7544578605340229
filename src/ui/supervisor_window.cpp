/*
 * Runs the supervisor window TfPOS. The constructor builds choosers for registrar, cashier,
 * section, VAT, receipt type and payment, a grid of receipt lines over a ReceiptLinesModel, and
 * two tabs of buttons; every show event refills the choosers from the database. Each registrar
 * action goes through start, which disables its starter and runs the work as an engine job on that
 * registrar's lane. It then puts the job's log lines into the status line and calls the action's
 * own completion. Printing also locks the receipt while it runs and keeps m_pendingEntry, the link
 * to an unsettled attempt, in step with the database.
 */
#include "ui/supervisor_window.h"

#include "app/engine.h"
#include "app/window_jobs.h"
#include "common/number_format.h"
#include "db/cashier_guard.h"
#include "db/pos_record.h"
#include "db/program_state.h"
#include "exchange/supervisor_receipt.h"
#include "ui/amount_dialog.h"
#include "ui/goods_picker.h"
#include "ui/job_lines.h"
#include "ui/message_box.h"
#include "ui/number_input.h"
#include "ui/receipt_grid.h"
#include "ui/receipt_lines_model.h"
#include "ui/status_line.h"
#include "ui/window_places.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// What a registrar action came to, with the lines it wrote to the monitor log.
struct DeskReply {
    DeskOutcome outcome;
    QStringList lines;
};

const QString kTypeHint = QStringLiteral("Выберите тип чека");

// Receipt types in the order of their buttons, with the registrar's CheckType of each.
struct ReceiptType {
    const char* caption;
    const char* name;
    int checkType;
};
// Each button's id in the group is its CheckType, so checkedId reads the type directly. Laid out
// two per row in this order, sale and its return fill the first row and buy and its return the
// second: Покупка, at index 2, goes to row 1, column 0 with id 1.
constexpr ReceiptType kReceiptTypes[] = {
    {"Продажа", "typeSale", 0},
    {"Возврат продажи", "typeSaleReturn", 2},
    {"Покупка", "typeBuy", 1},
    {"Возврат покупки", "typeBuyReturn", 3},
};

} // namespace

// The order of building matters: buildChoosers and buildRegistration create m_registrars and
// m_received, which the connections further down use. The picker is only wired when one was given.
TfPOS::TfPOS(Engine* engine, QSqlDatabase db, TfGoods* picker, TfVvod* amount, QWidget* parent)
    : QWidget(parent)
    , m_engine(engine)
    , m_db(std::move(db))
    , m_picker(picker)
    , m_amount(amount)
    , m_jobs(new WindowJobs(engine, this))
    , m_receipt(new ReceiptLinesModel(this)) {
    setObjectName(QStringLiteral("TfPOS"));
    setWindowTitle(QStringLiteral("Супервизор"));
    // Qt::Window keeps this a separate top-level window even when it is given a parent.
    setWindowFlag(Qt::Window);

    // The window's content scrolls where a small screen leaves it too little room; the
    // status line stays in sight below it.
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("content"));
    auto* root = new QVBoxLayout(content);
    root->setContentsMargins(0, 0, 0, 0);
    buildChoosers(root);

    m_grid = new ReceiptGrid(m_receipt, this);
    root->addWidget(m_grid, 1);
    auto* gridButtons = new QHBoxLayout;
    m_delete = addButton(QStringLiteral("Удалить"), QStringLiteral("deleteButton"));
    m_delete->setToolTip(QStringLiteral("Удалить текущую позицию"));
    m_clear = addButton(QStringLiteral("Очистить Всё"), QStringLiteral("clearButton"));
    gridButtons->addWidget(m_delete);
    gridButtons->addWidget(m_clear);
    gridButtons->addStretch(1);
    root->addLayout(gridButtons);
    connect(m_delete, &QPushButton::clicked, this, &TfPOS::deleteLine);
    connect(m_clear, &QPushButton::clicked, this, &TfPOS::clearReceipt);

    auto* tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("tabs"));
    tabs->setElideMode(Qt::ElideNone);
    buildRegistration(tabs);
    buildReports(tabs);
    root->addWidget(tabs);

    m_status = new StatusLine(this);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(window_places::scrollable(content), 1);
    outer->addWidget(m_status);

    // F5 reaches openPicker from anywhere in the window. openPicker refuses while the Подбор
    // button is disabled, so the key is locked along with the receipt.
    auto* pickKey = new QAction(this);
    pickKey->setShortcut(Qt::Key_F5);
    pickKey->setShortcutContext(Qt::WindowShortcut);
    connect(pickKey, &QAction::triggered, this, &TfPOS::openPicker);
    addAction(pickKey);

    // An action of the window that no button shows: the window's context menu offers it.
    m_cashierReport = new QAction(QStringLiteral("Снять отчёт по кассирам"), this);
    m_cashierReport->setObjectName(QStringLiteral("cashierReportAction"));
    connect(m_cashierReport, &QAction::triggered, this,
            [this] { runService(m_cashierReport, DeskService::CashierReport); });
    addAction(m_cashierReport);
    // ActionsContextMenu makes the window's added actions its context menu, which is how the
    // cashier report is reached.
    setContextMenuPolicy(Qt::ActionsContextMenu);

    // Total and change are computed again on every change of the lines or of the received text.
    connect(m_receipt, &ReceiptLinesModel::changed, this, &TfPOS::rachet_sdachi);
    connect(m_received, &QLineEdit::textChanged, this, &TfPOS::rachet_sdachi);

    // An attempt whose fate the fiscal storage could not tell yet is the receipt on the table
    // only while it stays the same receipt: a changed line, another registrar or "Очистить Всё"
    // make it another one. The link outlives a restart of the program.
    if (const auto pending = program_state::read(m_db, program_state::kSupervisorPendingEntry)) {
        // The link is read before the connections below exist, so restoring it cannot itself drop
        // it.
        m_pendingEntry = pending->toLongLong();
    }
    connect(m_receipt, &ReceiptLinesModel::changed, this, &TfPOS::dropPendingLink);
    connect(m_registrars, &QComboBox::currentIndexChanged, this, &TfPOS::dropPendingLink);

    if (m_picker) {
        m_picker->setReceipt(m_receipt);
        // However the picker closes, focus goes back to this window and its grid.
        connect(m_picker, &QDialog::finished, this, [this] {
            activateWindow();
            grid()->setFocus();
        });
    }
    resize(1000, 640);
    window_places::keepOnScreen(this);
}

TfPOS::~TfPOS() = default;

QPushButton* TfPOS::addButton(const QString& text, const QString& name) {
    auto* button = new QPushButton(text, this);
    button->setObjectName(name);
    button->setAutoDefault(false);
    // The button is at least as wide as its caption plus 28 pixels for frame and padding, so a
    // large font or a long caption is not cut off.
    button->setMinimumWidth(button->fontMetrics().horizontalAdvance(text) + 28);
    return button;
}

void TfPOS::buildChoosers(QVBoxLayout* root) {
    m_registrars = new QComboBox(this);
    m_registrars->setObjectName(QStringLiteral("registrarBox"));
    m_registrars->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // AdjustToContents widens the box to its longest name, but never below room for 16 characters
    // (18 for cashiers), even while it is empty.
    m_registrars->setMinimumContentsLength(16);
    m_cashiers = new QComboBox(this);
    m_cashiers->setObjectName(QStringLiteral("cashierBox"));
    m_cashiers->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_cashiers->setMinimumContentsLength(18);
    m_sections = new QComboBox(this);
    m_sections->setObjectName(QStringLiteral("sectionBox"));
    m_sections->addItems(
        {QStringLiteral("Секция №1"), QStringLiteral("Секция №2"), QStringLiteral("Секция №3")});
    m_vat = new QCheckBox(QStringLiteral("Учитывать НДС"), this);
    m_vat->setObjectName(QStringLiteral("vatBox"));
    connect(m_vat, &QCheckBox::toggled, this, &TfPOS::showVatColumn);

    auto* choosers = new QFormLayout;
    choosers->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    choosers->addRow(QStringLiteral("Касса:"), m_registrars);
    choosers->addRow(QStringLiteral("Кассир:"), m_cashiers);
    auto* sectionRow = new QHBoxLayout;
    sectionRow->addWidget(m_sections);
    sectionRow->addSpacing(12);
    sectionRow->addWidget(m_vat);
    sectionRow->addStretch(1);
    choosers->addRow(QStringLiteral("Секция:"), sectionRow);

    auto* typeBox = new QGroupBox(QStringLiteral("Тип чека"), this);
    typeBox->setToolTip(kTypeHint);
    auto* typeLayout = new QGridLayout(typeBox);
    m_types = new QButtonGroup(this);
    for (int i = 0; i < int(std::size(kReceiptTypes)); ++i) {
        auto* radio = new QRadioButton(QString::fromUtf8(kReceiptTypes[i].caption), typeBox);
        radio->setObjectName(QString::fromLatin1(kReceiptTypes[i].name));
        m_types->addButton(radio, kReceiptTypes[i].checkType);
        typeLayout->addWidget(radio, i / 2, i % 2);
    }

    auto* paymentBox = new QGroupBox(QStringLiteral("Вид оплаты"), this);
    paymentBox->setToolTip(kTypeHint);
    auto* paymentLayout = new QVBoxLayout(paymentBox);
    m_payments = new QButtonGroup(this);
    auto* cash = new QRadioButton(QStringLiteral("Наличными"), paymentBox);
    cash->setObjectName(QStringLiteral("payCash"));
    auto* card = new QRadioButton(QStringLiteral("Безналичными"), paymentBox);
    card->setObjectName(QStringLiteral("payCard"));
    // Payment ids are ManualPayment values, which printReceipt casts back from checkedId.
    m_payments->addButton(cash, int(ManualPayment::Cash));
    m_payments->addButton(card, int(ManualPayment::NonCash));
    paymentLayout->addWidget(cash);
    paymentLayout->addWidget(card);

    auto* top = new QHBoxLayout;
    top->addLayout(choosers);
    top->addSpacing(12);
    top->addWidget(typeBox);
    top->addWidget(paymentBox);
    top->addStretch(1);
    root->addLayout(top);
}

void TfPOS::buildRegistration(QTabWidget* tabs) {
    auto* page = new QWidget(tabs);
    m_contact = new QLineEdit(page);
    m_contact->setObjectName(QStringLiteral("contactEdit"));
    m_contact->setToolTip(
        QStringLiteral("№ телефона или Email покупателя (для электронного чека)"));
    m_contact->setMinimumWidth(
        fontMetrics().horizontalAdvance(QStringLiteral("покупатель@example.com")));
    m_received = new QLineEdit(QStringLiteral("0,00"), page);
    m_received->setObjectName(QStringLiteral("receivedEdit"));
    m_received->setAlignment(Qt::AlignRight);
    // The received field starts at 0,00 and takes decimal input through number_input.
    number_input::attach(m_received, number_input::Kind::Decimal);
    m_total = new QLabel(QStringLiteral("0,00"), page);
    m_total->setObjectName(QStringLiteral("totalLabel"));
    m_total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_change = new QLabel(QStringLiteral("0,00"), page);
    m_change->setObjectName(QStringLiteral("changeLabel"));
    m_change->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Yellow in every theme, so its text stays dark.
    m_change->setStyleSheet(QStringLiteral("QLabel { background-color: #ffe14d; color: #1e1e1e; "
                                           "border-radius: 3px; padding: 2px 6px; }"));
    QFont big = m_total->font();
    big.setBold(true);
    // A quarter larger and bold: a 9-point font becomes 11.25 points.
    big.setPointSizeF(big.pointSizeF() * 1.25);
    m_total->setFont(big);
    m_change->setFont(big);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
    form->addRow(QStringLiteral("Email/тел.:"), m_contact);
    form->addRow(QStringLiteral("Получено:"), m_received);
    form->addRow(QStringLiteral("Сумма чека:"), m_total);
    form->addRow(QStringLiteral("Сдача:"), m_change);

    m_pick = addButton(QStringLiteral("Подбор (F5)"), QStringLiteral("pickButton"));
    m_print = addButton(QStringLiteral("Пробить чек"), QStringLiteral("printButton"));
    QPushButton* copy = addButton(QStringLiteral("Копия чека"), QStringLiteral("copyButton"));
    QPushButton* cancel =
        addButton(QStringLiteral("Аннулировать чек"), QStringLiteral("cancelReceiptButton"));
    QPushButton* cashIn =
        addButton(QStringLiteral("Внесение в кассу"), QStringLiteral("cashInButton"));
    QPushButton* cashOut =
        addButton(QStringLiteral("Изъятие из кассы"), QStringLiteral("cashOutButton"));
    QPushButton* status =
        addButton(QStringLiteral("Состояние ККТ"), QStringLiteral("statusButton"));
    QPushButton* resume =
        addButton(QStringLiteral("Продолжить печать"), QStringLiteral("continueButton"));
    QFont strong = m_print->font();
    strong.setBold(true);
    m_print->setFont(strong);

    connect(m_pick, &QPushButton::clicked, this, &TfPOS::openPicker);
    connect(m_print, &QPushButton::clicked, this, &TfPOS::printReceipt);
    connect(copy, &QPushButton::clicked, this,
            [this, copy] { runService(copy, DeskService::RepeatDocument); });
    connect(cancel, &QPushButton::clicked, this,
            [this, cancel] { runService(cancel, DeskService::CancelReceipt); });
    connect(cashIn, &QPushButton::clicked, this,
            [this, cashIn] { askCash(cashIn, DeskService::CashIn); });
    connect(cashOut, &QPushButton::clicked, this,
            [this, cashOut] { askCash(cashOut, DeskService::CashOut); });
    connect(status, &QPushButton::clicked, this,
            [this, status] { runService(status, DeskService::Status); });
    connect(resume, &QPushButton::clicked, this,
            [this, resume] { runService(resume, DeskService::ContinuePrint); });

    auto* buttons = new QGridLayout;
    const QList<QPushButton*> ordered = {m_pick, m_print, copy,   cancel,
                                         cashIn, cashOut, status, resume};
    for (int i = 0; i < ordered.size(); ++i) {
        // addButton parents every button to the window, so each is moved onto this page. Each gets
        // 6 pixels of extra height and goes two per row, so the eight buttons fill four rows.
        ordered[i]->setParent(page);
        ordered[i]->setMinimumHeight(ordered[i]->sizeHint().height() + 6);
        buttons->addWidget(ordered[i], i / 2, i % 2);
    }

    auto* layout = new QHBoxLayout(page);
    layout->addLayout(form, 1);
    layout->addSpacing(16);
    layout->addLayout(buttons, 1);
    tabs->addTab(page, QStringLiteral("Регистрация"));
}

void TfPOS::buildReports(QTabWidget* tabs) {
    auto* page = new QWidget(tabs);
    struct Report {
        const char* caption;
        const char* name;
        std::optional<DeskService> service;
    };
    // A button with a service runs it through runService. The Z report has no service here because
    // runZReport takes it, matched below by object name.
    const Report reports[] = {
        {"Снять X-отчёт", "xReportButton", DeskService::XReport},
        {"Снять Z-отчёт", "zReportButton", std::nullopt},
        {"Снять отчёт по секциям", "departmentReportButton", DeskService::DepartmentReport},
        {"Снять отчёт по товарам", "wareReportButton", DeskService::WareReport},
        {"Снять отчёт по СН", "taxReportButton", std::nullopt},
        {"Состояние ККТ", "reportStatusButton", DeskService::Status},
    };
    auto* layout = new QGridLayout(page);
    int i = 0;
    for (const Report& r : reports) {
        QPushButton* button = addButton(QString::fromUtf8(r.caption), QString::fromLatin1(r.name));
        button->setParent(page);
        button->setMinimumHeight(button->sizeHint().height() + 6);
        if (r.service) {
            const DeskService service = *r.service;
            connect(button, &QPushButton::clicked, this,
                    [this, button, service] { runService(button, service); });
        }
        if (button->objectName() == QLatin1String("zReportButton")) {
            connect(button, &QPushButton::clicked, this, [this, button] { runZReport(button); });
        }
        // Three buttons per row: the six fill rows 0 and 1, and the stretch on row 2 keeps them at
        // the top of the page.
        layout->addWidget(button, i / 3, i % 3);
        ++i;
    }
    page->findChild<QPushButton*>(QStringLiteral("taxReportButton"))
        ->setToolTip(QStringLiteral("Снять отчёт по системам налогообложения"));
    layout->setRowStretch(2, 1);
    tabs->addTab(page, QStringLiteral("Отчёты"));
}

QTableView* TfPOS::grid() const {
    return m_grid->view();
}

void TfPOS::showSupervisor() {
    if (isMinimized()) {
        showNormal();
    }
    show();
    raise();
    activateWindow();
}

void TfPOS::showEvent(QShowEvent* event) {
    // The choosers are refilled at each show event, so registrars and cashiers added in the
    // meantime appear, and every choice returns to its default.
    resetChoosers();
    QWidget::showEvent(event);
}

void TfPOS::resetChoosers() {
    m_registrars->clear();
    m_cashiers->clear();
    // Without a valid connection both boxes stay empty and their index becomes -1; an empty
    // registrar box makes start refuse with "Не выбрана касса".
    if (m_db.isValid()) {
        for (const PosRecord& pos : loadAllPos(m_db)) {
            // The item data, pos.num and c.nn, is what currentRegistrar and currentCashier return.
            m_registrars->addItem(pos.NaimLogical, pos.num);
        }
        for (const CashierRecord& c : loadCashiers(m_db)) {
            m_cashiers->addItem(c.FIO, c.nn);
        }
    }
    m_registrars->setCurrentIndex(m_registrars->count() > 0 ? 0 : -1);
    m_cashiers->setCurrentIndex(m_cashiers->count() > 0 ? 0 : -1);
    m_sections->setCurrentIndex(0);
    // The default type is the first button, Продажа with CheckType 0, and the default payment is
    // cash.
    m_types->button(kReceiptTypes[0].checkType)->setChecked(true);
    m_payments->button(int(ManualPayment::Cash))->setChecked(true);
    showVatColumn();
}

void TfPOS::showVatColumn() {
    grid()->setColumnHidden(ReceiptLinesModel::kTax, !m_vat->isChecked());
}

int TfPOS::currentRegistrar() const {
    // With no current item, currentData is an invalid QVariant and toInt gives 0.
    return m_registrars->currentData().toInt();
}

int TfPOS::currentCashier() const {
    return m_cashiers->currentData().toInt();
}

int TfPOS::currentCheckType() const {
    // checkedId is -1 when no type is checked, and CheckType 0 is used then.
    return m_types->checkedId() < 0 ? 0 : m_types->checkedId();
}

void TfPOS::rachet_sdachi() {
    const Money total = m_receipt->total();
    // changeFor gives no value for received text it rejects, and a warning then quotes that text.
    const std::optional<Money> change = changeFor(m_received->text(), total);
    if (!change) {
        // The labels stay as they were.
        message_box::show(this, QMessageBox::Warning, {},
                          "«" + m_received->text() + "» - неверное значение суммы");
        return;
    }
    m_total->setText(fmt::formatMoney(total));
    m_change->setText(fmt::formatMoney(*change));
}

void TfPOS::openPicker() {
    if (!m_picker || !m_pick->isEnabled()) {
        return;
    }
    // WA_Moved is set once the picker has been moved; until then it is centred on this window.
    // With this window's centre at (500, 320) and the picker's rect centre at (200, 150), it goes
    // to (300, 170).
    if (!m_picker->testAttribute(Qt::WA_Moved)) {
        m_picker->move(geometry().center() - m_picker->rect().center());
    }
    m_picker->showPicker();
}

void TfPOS::deleteLine() {
    const QModelIndex current = grid()->currentIndex();
    // Without a current cell nothing is removed.
    if (current.isValid()) {
        m_receipt->removeLine(current.row());
    }
}

void TfPOS::clearReceipt() {
    m_receipt->clear();
    dropPendingLink();
}

void TfPOS::dropPendingLink() {
    // While a print job runs, line changes, including a clear caused by its own outcome, must not
    // drop the link, because receiptPrinted decides the link from that outcome.
    if (!m_pendingEntry || m_printing) {
        return;
    }
    m_pendingEntry.reset();
    if (m_engine) {
        // The stored link is cleared through the engine's connection; without an engine only the
        // link in memory is dropped.
        m_engine->post([](ServerContext& ctx) {
            program_state::write(ctx.sql(), program_state::kSupervisorPendingEntry, std::nullopt);
        });
    }
}

void TfPOS::lockReceipt(bool locked) {
    // Locked means no cell can be edited and Подбор, Удалить and Очистить Всё are disabled.
    // Unlocking restores double-click, edit-key and any-key editing.
    grid()->setEditTriggers(locked ? QAbstractItemView::NoEditTriggers
                                   : QAbstractItemView::DoubleClicked |
                                         QAbstractItemView::EditKeyPressed |
                                         QAbstractItemView::AnyKeyPressed);
    for (QPushButton* b : {m_pick, m_delete, m_clear}) {
        b->setEnabled(!locked);
    }
}

void TfPOS::printReceipt() {
    // Total and change are brought up to date before the receipt is read from the window.
    rachet_sdachi();
    ManualReceipt r;
    r.num = currentRegistrar();
    r.cashier = currentCashier();
    r.section = m_sections->currentIndex();
    r.withVat = m_vat->isChecked();
    r.checkType = currentCheckType();
    r.payment = ManualPayment(m_payments->checkedId());
    r.contact = m_contact->text();
    r.received = m_received->text();
    r.lines = m_receipt->lines();
    // earlierEntry hands the print job the link to an earlier unsettled attempt of this receipt,
    // if there is one.
    r.earlierEntry = m_pendingEntry;
    lockReceipt(true);
    // m_printing stays set until after receiptPrinted, so a clear done there cannot drop the link
    // it has just set.
    m_printing = true;
    start(
        m_print, m_print->text(), [r](ServerContext& ctx) { return Print_manual_receipt(ctx, r); },
        [this](const DeskOutcome& outcome) {
            lockReceipt(false);
            receiptPrinted(outcome);
            m_printing = false;
        });
}

void TfPOS::receiptPrinted(const DeskOutcome& outcome) {
    // As the print job keeps the link in the database: an action that could not run keeps it.
    if (outcome.status == DeskOutcome::Status::Unsettled) {
        m_pendingEntry = outcome.pendingEntry;
    } else if (outcome.status != DeskOutcome::Status::Failed) {
        m_pendingEntry.reset();
    }
    // Only an outcome that empties the receipt clears the lines; otherwise they stay on the grid.
    if (outcome.emptiesReceipt()) {
        m_receipt->clear();
    }
    report(m_print->text(), outcome);
}

void TfPOS::runService(QObject* starter, DeskService service, Money amount) {
    // The registrar and cashier are read when the action starts and captured for the job. The
    // amount is the one askCash passes for cash in and out.
    const int num = currentRegistrar();
    const int cashier = currentCashier();
    const QString caption = deskServiceCaption(service);
    start(
        starter, caption,
        [service, num, cashier, amount](ServerContext& ctx) {
            return Run_desk_service(ctx, service, num, cashier, amount);
        },
        [this, caption](const DeskOutcome& outcome) { report(caption, outcome); });
}

// The Z report is the shift report that report files and the web server run too: its steps
// open and release the registrar themselves and log the outcome.
void TfPOS::runZReport(QPushButton* starter) {
    const int num = currentRegistrar();
    const QString caption = starter->text();
    // The step is fetched from the engine here and copied into the job, where a missing step
    // becomes a failure.
    const auto step = m_engine->steps().zReport;
    start(
        starter, caption,
        [step, num, caption](ServerContext& ctx) {
            if (!step) {
                return deskFailure(ctx, caption,
                                   QStringLiteral("Z-отчёт в этой программе не подключён"));
            }
            // An exception from the step becomes a failed outcome carrying its text; a normal
            // return gives a default DeskOutcome.
            try {
                step(ctx, num);
            } catch (const std::exception& e) {
                return deskFailure(ctx, caption, QString::fromUtf8(e.what()));
            }
            return DeskOutcome{};
        },
        [this, caption](const DeskOutcome& outcome) { report(caption, outcome); });
}

void TfPOS::askCash(QPushButton* starter, DeskService service) {
    if (!m_amount) {
        return;
    }
    m_amount->setWindowTitle(service == DeskService::CashIn ? QStringLiteral("Внесение денег")
                                                            : QStringLiteral("Изъятие денег"));
    // SingleShotConnection disconnects after firing once, so each finished runs only the handler
    // of the opening it ends. An unreadable amount is warned about, and a zero amount sends
    // nothing.
    connect(
        m_amount, &QDialog::finished, this,
        [this, starter, service] {
            const QString text = m_amount->text();
            const std::optional<Money> amount = parseEnteredAmount(text);
            if (!amount) {
                message_box::show(this, QMessageBox::Warning, deskServiceCaption(service),
                                  "«" + text + "» - неверное значение суммы");
                return;
            }
            if (!amount->isZero()) {
                runService(starter, service, *amount);
            }
        },
        Qt::SingleShotConnection);
    m_amount->adjustSize(); // its size before the first showing is not yet its own
    // Centred on this window, as the picker is, until it has been moved.
    if (!m_amount->testAttribute(Qt::WA_Moved)) {
        m_amount->move(geometry().center() - m_amount->rect().center());
    }
    // open shows the dialog window-modal and returns at once; the handler above receives the
    // result.
    m_amount->open();
}

void TfPOS::start(QObject* starter, const QString& caption, Work work,
                  std::function<void(const DeskOutcome&)> done) {
    // With no registrar chosen nothing runs, and the receipt that printReceipt locked before
    // calling start is unlocked again.
    if (m_registrars->currentIndex() < 0) {
        message_box::show(this, QMessageBox::Warning, caption, QStringLiteral("Не выбрана касса"));
        if (starter == m_print) {
            lockReceipt(false);
        }
        return;
    }
    // starter is either the pressed button or the cashier report QAction. Both have an enabled
    // property, so it is set by name, and a second press cannot start a second job.
    starter->setProperty("enabled", false);
    // m_running counts jobs in flight; each path below undoes the increment exactly once.
    ++m_running;
    const bool posted = m_jobs->run<DeskReply>(
        [work = std::move(work)](ServerContext& ctx) {
            // JobLines collects what the work writes to ctx.log while it lives, so those lines can
            // go to the status line.
            JobLines lines(ctx.log);
            DeskReply reply;
            reply.outcome = work(ctx);
            reply.lines = lines.lines();
            return reply;
        },
        [this, starter, caption, done](const JobReply<DeskReply>& reply) {
            --m_running;
            starter->setProperty("enabled", true);
            DeskOutcome outcome;
            // A job that failed outside the work has no value. It becomes a Failed outcome
            // carrying the job error, so done always gets an outcome.
            if (reply.ok()) {
                outcome = reply.value->outcome;
                showStatus(caption, outcome, reply.value->lines);
            } else {
                outcome.status = DeskOutcome::Status::Failed;
                outcome.message = reply.error;
                showStatus(caption, outcome, {});
            }
            done(outcome);
        },
        currentRegistrar()); // the registrar's own lane: no other registrar's printing holds it up
    // A job that could not be posted undoes the disabling, the count and the print lock, and tells
    // the operator the server is ending.
    if (!posted) {
        --m_running;
        starter->setProperty("enabled", true);
        if (starter == m_print) {
            lockReceipt(false);
        }
        message_box::show(this, QMessageBox::Warning, caption,
                          QStringLiteral("Сервер завершает работу"));
    }
}

void TfPOS::showStatus(const QString& caption, const DeskOutcome& outcome,
                       const QStringList& lines) {
    // Failed and NotPrinted make the status line red; every other status does not.
    const bool failed = outcome.status == DeskOutcome::Status::Failed ||
                        outcome.status == DeskOutcome::Status::NotPrinted;
    QStringList said = lines;
    // The text is the job's log lines, else the outcome message, else "чек № N пробит" for a
    // receipt that emptied the table, else "выполнено". With no lines, no message and receipt 17
    // printed, the line reads "Пробить чек: чек № 17 пробит".
    if (said.isEmpty() && !outcome.message.isEmpty()) {
        said << outcome.message;
    }
    if (said.isEmpty() && outcome.emptiesReceipt() && outcome.receiptNumber > 0) {
        said << QStringLiteral("чек № %1 пробит").arg(outcome.receiptNumber);
    }
    m_status->showMessage(
        caption + QStringLiteral(": ") +
            (said.isEmpty() ? QStringLiteral("выполнено") : said.join(QStringLiteral(" · "))),
        failed);
}

void TfPOS::report(const QString& caption, const DeskOutcome& outcome) {
    using Status = DeskOutcome::Status;
    // Without a message there is no box; the status line has already said what happened.
    if (outcome.message.isEmpty()) {
        return;
    }
    // Printed and Done get an information icon, Failed a critical one, and any other status, such
    // as Unsettled or NotPrinted, a warning.
    QMessageBox::Icon icon = QMessageBox::Warning;
    if (outcome.status == Status::Printed || outcome.status == Status::Done) {
        icon = QMessageBox::Information;
    } else if (outcome.status == Status::Failed) {
        icon = QMessageBox::Critical;
    }
    message_box::show(this, icon, caption, outcome.message);
}
