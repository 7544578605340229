#include "exchange/supervisor_receipt.h"

#include "common/clock.h"
#include "common/number_format.h"
#include "db/cashier_guard.h"
#include "db/pos_record.h"
#include "db/print_journal.h"
#include "db/program_state.h"
#include "db/receipt_counters.h"
#include "exchange/shtrih_receipt_steps.h"
#include "exchange/supervisor_receipt_journal.h"
#include "fiscal/document_readiness.h"
#include "fiscal/driver_error.h"
#include "fiscal/fiscal_storage.h"
#include "fiscal/registrar_connection.h"
#include "fiscal/shtrih_fiscal_storage.h"

#include <QUuid>

namespace {

const QString kAction = QStringLiteral("Пробить чек");
const QString kUnsettledText = QStringLiteral("Не удалось проверить в ФН, пробит ли чек");

constexpr int kShiftClosed = 4;
constexpr int kMarkingTypeDataMatrix = 17485;
constexpr int kMarkingCodeLength = 31;
// What the receipt sets although the window has no control for it: a value left in the driver
// by another path (a receipt file's department or tax system) must not reach this receipt.
constexpr int kDepartment = 1;
constexpr int kTaxTypeOfRegistrar = 0; // the registrar's own tax system
constexpr int kSumCash = 0;            // summ1
constexpr int kSumNonCash = 3;         // summ4

DeskOutcome outcomeOf(DeskOutcome::Status status, const QString& message = {}) {
    DeskOutcome outcome;
    outcome.status = status;
    outcome.message = message;
    return outcome;
}

// One ringing up, step by step; every driver call goes to the registrar selected in ringUp.
class ManualPrint {
public:
    ManualPrint(ServerContext& ctx, const ManualReceipt& receipt)
        : m_ctx(ctx)
        , m_r(receipt)
        , m_admin(ctx.adminPassword()) {}

    DeskOutcome run();

private:
    std::optional<DeskOutcome> settleEarlierAttempt();
    DeskOutcome ringUp(ShtrihDriver& drv, const PosRecord& pos, const FiscalStorageStatus& before);
    std::optional<DeskOutcome> registerLine(ShtrihDriver& drv, int index);
    DeskOutcome lineError(ShtrihDriver& drv, const QString& text);
    DeskOutcome close(ShtrihDriver& drv, const PosRecord& pos, ShtrihFiscalStorage& storage,
                      const FiscalStorageStatus& before, OpenDocument& opened);
    DeskOutcome store(qint64 entryId, const ManualReceiptNumbers& numbers);
    void cancelOpenReceipt();
    DeskOutcome fail(const QString& error) { return deskFailure(m_ctx, kAction, error); }

    ServerContext& m_ctx;
    const ManualReceipt& m_r;
    const int m_admin;
    int m_cashierPassword = 0;
    QTime m_ecrTime;
};

DeskOutcome ManualPrint::run() {
    if (!m_ctx.shtrih) {
        return fail(QStringLiteral("Не зарегистрирован драйвер Штрих-М"));
    }
    const std::optional<PosRecord> pos = findPos(m_ctx.sql(), m_r.num);
    if (!pos) {
        return fail("Не нашли соотвествующую кассу - №" + QString::number(m_r.num));
    }
    const std::optional<CashierRecord> cashier =
        m_r.cashier != 0 ? findCashier(m_ctx.sql(), m_r.cashier) : std::nullopt;
    if (!cashier) {
        return fail(QStringLiteral("Не выбран кассир"));
    }
    m_cashierPassword = cashier->password;
    if (const std::optional<DeskOutcome> earlier = settleEarlierAttempt()) {
        return *earlier;
    }
    // Settles the storage's open entries and cancels what another path left open: this
    // receipt's lines never go into another's.
    const Readiness ready = prepareForDocument(m_ctx, *pos);
    if (ready.outcome == Readiness::Outcome::Unreachable) {
        return fail(ready.reason); // "Нет связи с ФР - …", as registrar selection says it
    }
    if (!ready.ready()) {
        return fail(notReadyLine(m_r.num, ready, QStringLiteral("Чек не пробит")));
    }
    ShtrihDriver& drv = *m_ctx.shtrih;
    try {
        return ringUp(drv, *pos, ready.storage);
    } catch (const DriverError& e) {
        // Raised before the close (the close guards itself); the receipt rung up so far was
        // cancelled on the way out.
        return fail(e.message());
    }
}

std::optional<DeskOutcome> ManualPrint::settleEarlierAttempt() {
    if (!m_r.earlierEntry) {
        return std::nullopt;
    }
    std::optional<journal::Entry> entry = journal::find(m_ctx.sql(), *m_r.earlierEntry);
    if (entry && !isAttemptOf(*entry, m_r)) {
        return std::nullopt; // another receipt now: the link no longer holds
    }
    if (entry && entry->isOpen()) {
        m_ctx.printJournal.resolveEntry(m_ctx, *entry);
        entry = journal::find(m_ctx.sql(), entry->id);
    }
    if (!entry) {
        return std::nullopt; // never signed: printed afresh
    }
    if (entry->isOpen()) {
        DeskOutcome outcome = outcomeOf(DeskOutcome::Status::Unsettled, kUnsettledText);
        outcome.pendingEntry = entry->id;
        m_ctx.logLine(kAction + ". " + kUnsettledText + ". Чек не пробит");
        return outcome;
    }
    const QString text =
        "Чек № " + QString::number(entry->receiptNumber) + " уже пробит, повторно не печатаем";
    m_ctx.logLine(kAction + ". " + text);
    DeskOutcome outcome = outcomeOf(entry->nnHead != 0 ? DeskOutcome::Status::Printed
                                                       : DeskOutcome::Status::PrintedNotStored,
                                    text);
    outcome.receiptNumber = entry->receiptNumber;
    return outcome;
}

DeskOutcome ManualPrint::ringUp(ShtrihDriver& drv, const PosRecord& pos,
                                const FiscalStorageStatus& before) {
    auto& p = drv.props();
    QString error;
    if (!selectRegistrarChecked(m_ctx, pos, &error)) {
        return fail(error);
    }
    p.password = m_admin;
    if (const int code = drv.GetECRStatus(); code != 0) {
        return fail(shtrihFailureText(drv, code));
    }
    const int mode = p.ECRMode;
    m_ecrTime = p.ECRTime;
    if (pos.noCheck) {
        shtrih_steps::writePaperless(drv, m_admin);
    }
    if (mode == kShiftClosed) {
        m_ctx.logLine("Смена была закрыта. Открываем смену");
        p.password = m_admin;
        drv.OpenSession();
    }
    if (pos.noCheck) {
        shtrih_steps::writePaperless(drv, m_admin);
    }
    ShtrihFiscalStorage storage(drv, m_admin);

    // From the first line on, every way out before the close cancels the receipt.
    OpenDocument opened([this] { cancelOpenReceipt(); });
    p.password = m_cashierPassword;
    for (int i = 0; i < m_r.lines.size(); ++i) {
        if (std::optional<DeskOutcome> stopped = registerLine(drv, i)) {
            return *stopped;
        }
    }
    p.Summ.fill(Money());
    p.Summ[m_r.payment == ManualPayment::Cash ? kSumCash : kSumNonCash] =
        paymentAmount(m_r.received, manualReceiptTotal(m_r.lines));
    p.TaxType = kTaxTypeOfRegistrar;
    p.password = m_cashierPassword;
    p.CustomerEmail = m_r.contact.trimmed();
    drv.FNSendCustomerEmail();
    p.StringforPrinting.clear();
    return close(drv, pos, storage, before, opened);
}

std::optional<DeskOutcome> ManualPrint::registerLine(ShtrihDriver& drv, int index) {
    auto& p = drv.props();
    const ManualReceiptLine& line = m_r.lines[index];
    const QString row = QString::number(index + 1);
    if (line.code == 0) {
        p.StringforPrinting = line.Naim.trimmed();
        p.WareCode = 0; // no ware code left from the line before
    } else {
        p.StringforPrinting =
            ("Код товара: " + QString::number(line.code) + "; " + line.Naim).trimmed();
        p.WareCode = line.code;
    }
    if (line.KolVo.isZero()) {
        return lineError(drv, "Ошибка - не указано количество в строке - " + row);
    }
    p.Quantity = line.KolVo;
    if (line.Price.isZero()) {
        return lineError(drv, "Ошибка - не указана цена в строке - " + row);
    }
    p.Price = line.Price;
    p.Tax1 = m_r.withVat ? line.tax : 0;
    p.Department = kDepartment;
    p.PaymentTypeSign = 4;
    p.PaymentItemSign = 1;
    p.CheckType = m_r.checkType;
    p.password = m_cashierPassword;
    int code = drv.FNOperation();
    if (code == 0 && !line.BarCode.trimmed().isEmpty()) {
        p.password = m_cashierPassword;
        p.MarkingType = kMarkingTypeDataMatrix;
        p.BarCode = line.BarCode.left(kMarkingCodeLength).trimmed();
        code = drv.FNSendItemBarcode();
    }
    if (code != 0) {
        // A receipt closed without this line would be signed short of it.
        drv.ReadErrorDescription();
        return lineError(drv, "Ошибка - касса не приняла строку " + row + " - " +
                                  QString::number(code) + " " + p.ErrorDescription.trimmed());
    }
    p.StringforPrinting.clear();
    return std::nullopt;
}

// Ends the action at a line: the receipt open on the registrar is cancelled with the lines it
// already holds, and the rows stay for another attempt.
DeskOutcome ManualPrint::lineError(ShtrihDriver& drv, const QString& text) {
    m_ctx.logLine(text);
    drv.Beep();
    drv.props().password = m_cashierPassword;
    drv.CancelCheck();
    return outcomeOf(DeskOutcome::Status::NotPrinted, text);
}

DeskOutcome ManualPrint::close(ShtrihDriver& drv, const PosRecord& pos,
                               ShtrihFiscalStorage& storage, const FiscalStorageStatus& before,
                               OpenDocument& opened) {
    auto& p = drv.props();
    // The journal learns of the receipt before the registrar can close it: whatever happens to
    // the close, the fiscal storage can then tell whether this receipt was signed.
    journal::Entry entry;
    p.password = m_admin;
    if (drv.FNGetCurrentSessionParams() == 0) {
        entry.shiftNumber = p.SessionNumber;
        entry.receiptNumber = p.ReceiptNumber + 1;
    }
    entry.documentDateTime = QDateTime(nowLocal().date(), m_ecrTime);
    entry.kind = journal::kind::kManualReceipt;
    entry.key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entry.registrar = m_r.num;
    entry.make = pos.type_pos;
    entry.fiscalStorage = before.serial;
    entry.lastDocument = before.lastDocument;
    entry.documentKind = journal::document::kReceipt;
    entry.operationType = receiptOperationType(m_r.checkType);
    Money registered;
    for (const ManualReceiptLine& line : m_r.lines) {
        registered += lineAmount(line.KolVo, line.Price);
    }
    entry.total = registered;
    entry.lines = int(m_r.lines.size());
    entry.payload = manualReceiptPayload(m_r);
    const std::optional<qint64> id = journal::open(m_ctx.sql(), entry);
    if (!id) {
        return fail(QStringLiteral("Ошибка записи журнала печати. Чек не пробит."));
    }
    entry.id = *id;
    opened.handedToClose();

    p.password = m_cashierPassword;
    int result = -1;
    QString refusal; // the registrar's description of a failed close, or the driver's error
    int refusalCode = -1;
    try {
        result = drv.FNCloseCheckEx();
        if (result != 0) {
            // Read at once: the description is of the last call, which must be the close.
            drv.ReadErrorDescription();
            refusal = p.ErrorDescription.trimmed();
            refusalCode = p.ErrorCode;
        }
    } catch (const DriverError& e) {
        refusal = e.message();
    }
    ManualReceiptNumbers numbers{entry.receiptNumber, entry.shiftNumber, entry.documentDateTime};
    try {
        p.password = m_admin;
        if (drv.FNGetCurrentSessionParams() == 0 && result == 0) {
            numbers.receiptNumber = p.ReceiptNumber;
            numbers.shiftNumber = p.SessionNumber;
        }
        drv.ReadErrorDescription();
    } catch (const DriverError&) {
        // The numbers expected before the close stand.
    }

    if (result == 0) {
        journal::SignedDocument signedDocument;
        signedDocument.receiptNumber = numbers.receiptNumber;
        signedDocument.shiftNumber = numbers.shiftNumber;
        signedDocument.dateTime = numbers.signedAt;
        // The registrar's word is not proof enough: the receipt must be the storage's document.
        if (m_ctx.printJournal.confirm(m_ctx, entry, storage, signedDocument)) {
            return store(entry.id, numbers);
        }
        DeskOutcome outcome = outcomeOf(DeskOutcome::Status::Unsettled, kUnsettledText);
        outcome.pendingEntry = entry.id;
        return outcome;
    }

    m_ctx.logLine("Результат - " + QString::number(result));
    m_ctx.logLine("Ошибка - " + refusal);
    m_ctx.logLine("Ошибка - " + QString::number(refusalCode));
    // A failed close proves nothing: the registrar may have signed the receipt and lost the
    // link before it answered. Only its fiscal storage can tell.
    const Resolution settled = m_ctx.printJournal.settle(m_ctx, entry, storage);
    switch (settled.outcome) {
    case Resolution::Outcome::Printed:
        numbers.signedAt = settled.document.dateTime;
        return store(entry.id, numbers);
    case Resolution::Outcome::NotPrinted:
        // This window cannot finish a receipt the registrar refused; left open, it would take
        // the lines of the next attempt as well.
        cancelOpenReceipt();
        return outcomeOf(DeskOutcome::Status::NotPrinted,
                         "Чек не пробит: " + QString::number(result) + " " + refusal);
    case Resolution::Outcome::CannotAsk:
        break;
    }
    // Cancelling is safe either way: a receipt still open is no fiscal document.
    cancelOpenReceipt();
    DeskOutcome outcome = outcomeOf(DeskOutcome::Status::Unsettled, kUnsettledText);
    outcome.pendingEntry = entry.id;
    return outcome;
}

DeskOutcome ManualPrint::store(qint64 entryId, const ManualReceiptNumbers& numbers) {
    const QString number = QString::number(numbers.receiptNumber);
    if (!storeManualReceipt(m_ctx.sql(), m_r, numbers, entryId)) {
        // The receipt is signed: the table empties so that it is not printed again, and the
        // entry keeps its rows until a later start stores them.
        const QString text = "Чек № " + number +
                             " пробит, но не записан в базу данных. Он будет записан при "
                             "следующем запуске программы.";
        m_ctx.logLine(text);
        DeskOutcome outcome = outcomeOf(DeskOutcome::Status::PrintedNotStored, text);
        outcome.receiptNumber = numbers.receiptNumber;
        return outcome;
    }
    journal::markArchived(m_ctx.sql(), entryId);
    DeskOutcome outcome = outcomeOf(DeskOutcome::Status::Printed);
    outcome.receiptNumber = numbers.receiptNumber;
    return outcome;
}

void ManualPrint::cancelOpenReceipt() {
    shtrih_steps::cancelOpenDocument(m_ctx);
}

} // namespace

Money lineAmount(Money KolVo, Money Price) {
    return Money::multiply(KolVo, Price);
}

Money manualReceiptTotal(const QList<ManualReceiptLine>& lines) {
    Money total;
    for (const ManualReceiptLine& line : lines) {
        total += line.Summa;
    }
    return total;
}

std::optional<Money> parseEnteredAmount(const QString& text) {
    QString t = text.trimmed();
    if (t.startsWith(u',')) {
        t.prepend(u'0');
    }
    if (t.endsWith(u',')) {
        t.append(u'0');
    }
    return fmt::parseMoney(t);
}

std::optional<Money> changeFor(const QString& received, Money total) {
    if (received.isEmpty()) {
        return Money();
    }
    const std::optional<Money> amount = parseEnteredAmount(received);
    if (!amount) {
        return std::nullopt;
    }
    return *amount > total ? *amount - total : Money();
}

Money paymentAmount(const QString& received, Money total) {
    const std::optional<Money> amount = parseEnteredAmount(received);
    if (!amount) {
        return Money();
    }
    return *amount > Money() ? *amount : total;
}

DeskOutcome Print_manual_receipt(ServerContext& ctx, const ManualReceipt& receipt) {
    const QDateTime commanded = nowLocal();
    DeskOutcome outcome;
    try {
        outcome = ManualPrint(ctx, receipt).run();
    } catch (const std::exception& e) {
        outcome = deskFailure(ctx, kAction, QString::fromUtf8(e.what()));
    }
    receipt_counters::count(
        ctx.sql(),
        {receipt_counters::Source::Manual, receipt.num, outcome.emptiesReceipt(), commanded},
        nowLocal());
    // The window's link to an undecided attempt outlives a restart of the program.
    if (outcome.status == DeskOutcome::Status::Unsettled && outcome.pendingEntry) {
        program_state::write(ctx.sql(), program_state::kSupervisorPendingEntry,
                             QString::number(*outcome.pendingEntry));
    } else if (outcome.status != DeskOutcome::Status::Failed) {
        program_state::write(ctx.sql(), program_state::kSupervisorPendingEntry, std::nullopt);
    }
    return outcome;
}

bool isAttemptOf(const journal::Entry& entry, const ManualReceipt& receipt) {
    if (entry.kind != journal::kind::kManualReceipt || entry.registrar != receipt.num) {
        return false;
    }
    const std::optional<ManualReceipt> earlier = readManualReceiptPayload(entry.payload);
    if (!earlier || earlier->lines.size() != receipt.lines.size()) {
        return false;
    }
    for (qsizetype i = 0; i < receipt.lines.size(); ++i) {
        const ManualReceiptLine& a = earlier->lines[i];
        const ManualReceiptLine& b = receipt.lines[i];
        if (a.code != b.code || a.Naim != b.Naim || a.KolVo != b.KolVo || a.Price != b.Price) {
            return false;
        }
    }
    return earlier->checkType == receipt.checkType;
}
