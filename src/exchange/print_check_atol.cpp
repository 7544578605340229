#include "exchange/print_check_atol.h"

#include "common/clock.h"
#include "common/number_format.h"
#include "common/wait.h"
#include "db/cashier_guard.h"
#include "db/pos_record.h"
#include "db/print_journal.h"
#include "exchange/input_journal.h"
#include "fiscal/atol_fiscal_storage.h"
#include "fiscal/document_readiness.h"
#include "fiscal/driver_error.h"
#include "fiscal/fiscal_tags.h"
#include "fiscal/open_document.h"
#include "fiscal/registrar_connection.h"

#include <optional>

namespace {

const char* const kReceiptTypes[] = {"LIBFPTR_RT_SELL", "LIBFPTR_RT_BUY", "LIBFPTR_RT_SELL_RETURN",
                                     "LIBFPTR_RT_BUY_RETURN"};
const char* const kPaymentTypes[] = {"LIBFPTR_PT_CASH",    "LIBFPTR_PT_ELECTRONICALLY",
                                     "LIBFPTR_PT_PREPAID", "LIBFPTR_PT_CREDIT",
                                     "LIBFPTR_PT_OTHER",   "LIBFPTR_PT_6",
                                     "LIBFPTR_PT_7",       "LIBFPTR_PT_8",
                                     "LIBFPTR_PT_9",       "LIBFPTR_PT_10"};

// What checkDocumentClosed told about the document just closed.
enum class DocumentState { Printed, NotOnPaper, NotClosed, Unknown };

// One receipt on the ATOL registrar the driver has open: the driver's calls with their
// constants read by name, and the log lines of the print.
class AtolPrint {
public:
    AtolPrint(ServerContext& ctx, CheckJob& job, const AtolCheck& r, const PosRecord& pos,
              const AtolRowsStore& store, const FiscalStorageStatus& before)
        : m_ctx(ctx)
        , m_job(job)
        , m_r(r)
        , m_pos(pos)
        , m_store(store)
        , m_before(before)
        , m_drv(*ctx.atol)
        , m_storage(m_drv) {}

    int run();

private:
    int c(const char* name) const { return m_drv.constant(QString::fromLatin1(name)).toInt(); }
    void set(const char* name, const QVariant& value) { m_drv.setParam(c(name), value); }
    void log(const QString& line) const { m_ctx.logLine(line); }
    QString who() const { return "Касса № " + QString::number(m_pos.num) + ". "; }
    // "Ошибка - <description>" of the call that just failed, and -1.
    int refused();
    // Logs the driver's error, cancels the receipt still open and gives -1.
    int abandon(const QString& line);
    void cancelOpenReceipt();
    // Tags 1021 and 1203 of the selected cashier, then operatorLogin.
    int login();
    // queryData of the named data type; the output named `out` when the query answered.
    std::optional<int> query(const char* dataType, const char* out);
    // checkDocumentClosed until it answers (bounded), logging every failure.
    bool waitForDocumentState();
    DocumentState closeAndCheck();
    void waitForPaper();
    bool openShiftIfClosed();
    bool registerReceipt();
    std::optional<qint64> openJournalEntry();
    // The receipt's rows with the numbers the registrar gives it now, the date and time signedAt.
    HeadCheckRow signedHead(const QDateTime& signedAt);
    void store(const HeadCheckRow& head);

    ServerContext& m_ctx;
    CheckJob& m_job;
    const AtolCheck& m_r;
    const PosRecord& m_pos;
    const AtolRowsStore& m_store;
    const FiscalStorageStatus m_before; // where the storage stood before this receipt
    AtolDriver& m_drv;
    AtolFiscalStorage m_storage;
    std::optional<CashierRecord> m_cashier;
    journal::Entry m_entry;
};

int AtolPrint::refused() {
    log("Ошибка - " + m_drv.errorDescription().trimmed());
    return -1;
}

void AtolPrint::cancelOpenReceipt() {
    try {
        m_drv.cancelReceipt(); // a receipt never closed is no fiscal document
    } catch (const DriverError&) {
    }
}

int AtolPrint::abandon(const QString& line) {
    log(line);
    cancelOpenReceipt();
    return -1;
}

int AtolPrint::login() {
    if (m_cashier) {
        m_drv.setParam(fiscal_tag::kCashierName, m_cashier->FIO);
        m_drv.setParam(fiscal_tag::kCashierInn,
                       m_cashier->inn != 0 ? QString::number(m_cashier->inn) : QString());
    }
    return m_drv.operatorLogin();
}

std::optional<int> AtolPrint::query(const char* dataType, const char* out) {
    set("LIBFPTR_PARAM_DATA_TYPE", c(dataType));
    if (m_drv.queryData() != 0) {
        return std::nullopt; // the outputs are an earlier call's
    }
    return m_drv.getParamInt(c(out));
}

bool AtolPrint::waitForDocumentState() {
    for (int attempt = 1; attempt <= kAtolStateAttempts; ++attempt) {
        if (m_drv.checkDocumentClosed() == 0) {
            return true;
        }
        log(m_drv.errorDescription());
        if (attempt < kAtolStateAttempts) {
            wait::sleepScaled(kAtolStatePauseMs);
        }
    }
    log(who() + "ФР не сообщил состояние документа за " + QString::number(kAtolStateAttempts) +
        " попыток");
    return false;
}

bool AtolPrint::openShiftIfClosed() {
    const std::optional<int> state = query("LIBFPTR_DT_SHIFT_STATE", "LIBFPTR_PARAM_SHIFT_STATE");
    if (!state) {
        refused();
        return false;
    }
    if (*state == c("LIBFPTR_SS_OPENED")) {
        return true;
    }
    login();
    if (m_drv.openShift() != 0) {
        // Paper out still opens the shift (its report waits for the paper); a shift that did
        // not open is refused by openReceipt.
        log("Ошибка - " + m_drv.errorDescription().trimmed());
    }
    return waitForDocumentState();
}

bool AtolPrint::registerReceipt() {
    for (const AtolCheckLine& line : m_r.lines) {
        m_drv.setParam(fiscal_tag::kGoodsCode, line.code);
        set("LIBFPTR_PARAM_COMMODITY_NAME", line.name);
        set("LIBFPTR_PARAM_QUANTITY", line.quantity.toDouble());
        set("LIBFPTR_PARAM_PRICE", line.price.toDouble());
        if (!line.taxType.isEmpty()) {
            set("LIBFPTR_PARAM_TAX_TYPE", m_drv.constant(line.taxType));
        }
        set("LIBFPTR_PARAM_DEPARTMENT", line.department);
        if (line.paymentMethod) {
            set("LIBFPTR_PARAM_PAYMENT_TYPE", *line.paymentMethod);
        }
        m_drv.setParam(fiscal_tag::kPaymentObject, line.paymentObject);
        if (line.discounted) {
            set("paymentObject", m_drv.constant(u"infoDiscountAmount"));
        }
        // A line the registrar refused would leave the receipt short of it: never closed.
        if (m_drv.registration() != 0) {
            abandon("Ошибка - " + m_drv.errorDescription().trimmed());
            return false;
        }
    }
    for (int kind = 0; kind < AtolCheck::kPaymentKinds; ++kind) {
        set("LIBFPTR_PARAM_PAYMENT_TYPE", c(kPaymentTypes[kind]));
        set("LIBFPTR_PARAM_PAYMENT_SUM", QVariant::fromValue(m_r.payments[size_t(kind)]));
        if (m_drv.payment() != 0) {
            abandon("Ошибка - " + m_drv.errorDescription().trimmed());
            return false;
        }
    }
    return true;
}

std::optional<qint64> AtolPrint::openJournalEntry() {
    m_entry.kind = m_job.journalKind;
    m_entry.key = m_job.journalKey;
    m_entry.hash = m_job.contentHash;
    m_entry.registrar = m_pos.num;
    m_entry.make = m_pos.type_pos;
    m_entry.fiscalStorage = m_before.serial;
    m_entry.lastDocument = m_before.lastDocument;
    m_entry.documentKind = journal::document::kReceipt;
    m_entry.operationType = receiptOperationType(m_r.head.TypeCheck);
    m_entry.total = m_r.total();
    m_entry.lines = int(m_r.lines.size());
    // The numbers the registrar gives the open receipt; after a crash the rows are stored
    // with them unless the registrar tells better.
    m_entry.receiptNumber =
        query("LIBFPTR_DT_RECEIPT_STATE", "LIBFPTR_PARAM_RECEIPT_NUMBER").value_or(0);
    m_entry.shiftNumber = query("LIBFPTR_DT_STATUS", "LIBFPTR_PARAM_SHIFT_NUMBER").value_or(0);
    m_entry.documentDateTime = nowLocal();
    m_entry.payload = m_job.journalPayload;
    m_job.journalId = journal::open(m_ctx.sql(), m_entry);
    if (m_job.journalId) {
        m_entry.id = *m_job.journalId;
    }
    return m_job.journalId;
}

DocumentState AtolPrint::closeAndCheck() {
    try {
        login();
        if (m_drv.closeReceipt() != 0) {
            log("Ошибка - " + m_drv.errorDescription().trimmed());
        }
        if (!waitForDocumentState()) {
            return DocumentState::Unknown;
        }
    } catch (const DriverError& e) {
        log("Ошибка - " + e.message());
        return DocumentState::Unknown;
    }
    if (!m_drv.getParamBool(c("LIBFPTR_PARAM_DOCUMENT_CLOSED"))) {
        return DocumentState::NotClosed;
    }
    return m_drv.getParamBool(c("LIBFPTR_PARAM_DOCUMENT_PRINTED")) ? DocumentState::Printed
                                                                   : DocumentState::NotOnPaper;
}

void AtolPrint::waitForPaper() {
    try {
        for (int attempt = 1; attempt <= kAtolStateAttempts; ++attempt) {
            if (m_drv.continuePrint() == 0) {
                return;
            }
            log("Не удалось напечатать документ (Ошибка \"" + m_drv.errorDescription() +
                "\"). Устраните неполадку и повторите.");
            if (attempt < kAtolStateAttempts) {
                wait::sleepScaled(kAtolStatePauseMs);
            }
        }
    } catch (const DriverError& e) {
        log("Ошибка - " + e.message());
    }
    // The receipt is signed: it stands, and its paper copy comes out once the fault is cleared.
    log(who() + "Чек пробит, но не напечатан на бумаге. Документ будет допечатан после "
                "устранения неполадки.");
}

HeadCheckRow AtolPrint::signedHead(const QDateTime& signedAt) {
    HeadCheckRow head = m_r.head;
    head.NumCheck = m_entry.receiptNumber;
    head.NumSession = m_entry.shiftNumber;
    head.DateCheck = signedAt.date();
    head.TimeCheck = signedAt.time();
    head.SummCheck = m_r.total();
    try {
        login();
        head.NumCheck = query("LIBFPTR_DT_RECEIPT_STATE", "LIBFPTR_PARAM_RECEIPT_NUMBER")
                            .value_or(head.NumCheck);
        head.NumSession =
            query("LIBFPTR_DT_STATUS", "LIBFPTR_PARAM_SHIFT_NUMBER").value_or(head.NumSession);
    } catch (const DriverError&) {
        // The receipt is signed: the numbers the registrar gave it before the close stand.
    }
    return head;
}

void AtolPrint::store(const HeadCheckRow& head) {
    if (!m_r.eShopLine.isEmpty()) {
        log(m_r.eShopLine);
    }
    const bool stored = m_store ? m_store(head, m_job.journalId)
                                : storePrintedAtolCheck(m_ctx.sql(), m_r, head, m_job.journalId);
    if (!stored) {
        // The receipt is in the fiscal storage: it is answered as printed, and the rows are
        // stored from the same input next time, without printing it again.
        log("Ошибка записи чека в базу данных. Чек будет записан при следующем опросе.");
        m_job.rowsPending = true;
    }
}

int AtolPrint::run() {
    m_cashier = findCashierByPassword(m_ctx.sql(), m_r.head.cashier);
    if (!m_cashier) {
        // No cashier with that password: the first one of the list signs the receipt.
        const std::vector<CashierRecord> all = loadCashiers(m_ctx.sql());
        if (!all.empty()) {
            m_cashier = all.front();
        }
    }
    if (!openShiftIfClosed()) {
        return -1;
    }

    if (login() != 0) {
        return refused();
    }
    const int type = m_r.head.TypeCheck;
    if (type >= 0 && type <= 3) {
        set("LIBFPTR_PARAM_RECEIPT_TYPE", c(kReceiptTypes[type]));
    }
    if (m_r.head.typeTax != 0) {
        m_drv.setParam(fiscal_tag::kTaxSystem, m_r.head.typeTax);
    }
    const QString contact = m_r.head.EmailTelephone.trimmed();
    log(contact);
    if (m_pos.noCheck || m_r.electronic) {
        set("LIBFPTR_PARAM_RECEIPT_ELECTRONICALLY", true);
    }
    if (!contact.isEmpty()) {
        m_drv.setParam(fiscal_tag::kBuyerContact, contact);
    }
    // The buyer's INN and name, where the receipt's source has them (the queue).
    if (const QString inn = m_r.head.INN.trimmed(); !inn.isEmpty()) {
        log(inn);
        m_drv.setParam(fiscal_tag::kBuyerInn, inn);
    }
    if (const QString customer = m_r.head.Customer.trimmed(); !customer.isEmpty()) {
        log(customer);
        m_drv.setParam(fiscal_tag::kBuyerName, customer);
    }
    if (m_drv.openReceipt() != 0) {
        return refused();
    }
    // From here on every way out before the close cancels the receipt.
    OpenDocument opened([this] { cancelOpenReceipt(); });
    log("Клиент: " + contact);
    if (m_pos.width_check == 0) {
        log("Не указана ширина чековой ленты для текущей кассы.");
    }
    if (!registerReceipt()) {
        return -1;
    }

    // The journal learns of the receipt before the registrar can close it.
    if (!openJournalEntry()) {
        return abandon("Ошибка записи журнала печати. Чек не пробит.");
    }
    opened.handedToClose();
    const DocumentState state = closeAndCheck();
    QDateTime signedAt = nowLocal();
    if (state == DocumentState::Printed || state == DocumentState::NotOnPaper) {
        if (state == DocumentState::NotOnPaper) {
            waitForPaper();
        }
        const HeadCheckRow head = signedHead(signedAt);
        journal::SignedDocument known;
        known.receiptNumber = head.NumCheck;
        known.shiftNumber = head.NumSession;
        known.dateTime = signedAt;
        // The registrar's word is not proof enough: the receipt must be the storage's document.
        if (!m_ctx.printJournal.confirm(m_ctx, m_entry, m_storage, known)) {
            m_job.errorMessage = kUnsettledAnswer;
            return -1;
        }
        store(head);
        return 0;
    }
    {
        // Not closed, or the registrar could not say: only its fiscal storage can tell whether
        // the receipt was signed.
        const Resolution settled = m_ctx.printJournal.settle(m_ctx, m_entry, m_storage);
        switch (settled.outcome) {
        case Resolution::Outcome::Printed:
            signedAt = settled.document.dateTime;
            break;
        case Resolution::Outcome::NotPrinted:
            return abandon(who() + "Чек не закрыт на кассе, отменяем чек");
        case Resolution::Outcome::CannotAsk:
            m_job.errorMessage = kUnsettledAnswer;
            return abandon(who() + "Чек не пробит: " + kUnsettledAnswer);
        }
    }
    store(signedHead(signedAt));
    return 0;
}

} // namespace

int printAtolCheck(ServerContext& ctx, CheckJob& job, const AtolCheck& receipt,
                   const AtolRowsStore& store) {
    const int num = receipt.head.NumPos;
    if (!ctx.atol) {
        ctx.logLine("Ошибка. Не зарегистрирован драйвер Атол 10.х");
        return -1;
    }
    const auto pos = findPos(ctx.sql(), num);
    if (!pos) {
        ctx.logLine("Не нашли соотвествующую кассу - №" + QString::number(num));
        return -1;
    }
    if (job.journalKind.isEmpty()) {
        ctx.logLine("Ошибка. Чек без записи в журнале печати не печатаем");
        return -1;
    }
    ctx.logLine("Нашли соотвествующую кассу - " + pos->NaimLogical);
    // Settles the storage's open entries and cancels what another path left open.
    const Readiness ready = prepareForDocument(ctx, *pos);
    if (!ready.ready()) {
        ctx.logLine(notReadyLine(num, ready, QStringLiteral("Чек не пробит")));
        if (ready.outcome == Readiness::Outcome::Unsettled) {
            job.errorMessage = kUnsettledAnswer;
        }
        return -1;
    }
    if (!Connect_Atol(ctx, num)) {
        ctx.logLine("Не смогли установить кассу текущей - " + pos->NaimLogical);
        return -1;
    }
    ctx.logLine("Установили кассу текущей - " + pos->NaimLogical);
    int result = -1;
    try {
        result = AtolPrint(ctx, job, receipt, *pos, store, ready.storage).run();
    } catch (const DriverError& e) {
        // Before the close: nothing was signed; the receipt, if open, goes.
        ctx.logLine("Ошибка - " + e.message());
        try {
            ctx.atol->cancelReceipt();
        } catch (const DriverError&) {
        }
        result = -1;
    }
    try {
        ctx.atol->close();
    } catch (const DriverError&) {
        // The link went with the print; the outcome above stands.
    }
    return result;
}

int Print_check_Atol(ServerContext& ctx, CheckJob& job, int num) {
    const AtolCheckReading reading =
        readAtolCheck(job.tables, job.goodsCount, num, ctx.adminPassword(),
                      [&ctx](const QString& line) { ctx.logLine(line); });
    if (reading.typeMissing) {
        return -1;
    }
    // Every goods field is converted before the registrar is touched.
    if (!reading.ok()) {
        ctx.logLine(reading.error);
        job.errorMessage = reading.error;
        return -1;
    }
    return printAtolCheck(ctx, job, reading.receipt);
}
