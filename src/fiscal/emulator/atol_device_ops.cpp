/*
 * Runs the device side of each emulated ATOL driver call. Every public function checks the Call's
 * input parameters against the shared AtolDeviceState, changes that state, writes results into
 * call.out and printed text into call.tape, and returns kOk or an atol_error code. The `if (const
 * int refused = ...)` guards rely on kOk being 0. The typed readers at the top treat a missing,
 * invalid or null QVariant as absent. A receipt passes through openShift, openReceipt,
 * registration and payment, then closeReceipt or cancelReceipt; report with the close-shift type
 * ends the shift.
 */
#include "fiscal/emulator/atol_device_ops.h"

#include "common/number_format.h"
#include "db/print_journal.h"
#include "fiscal/emulator/atol_constants.h"
#include "fiscal/emulator/atol_errors.h"
#include "fiscal/emulator/atol_tape.h"
#include "fiscal/fiscal_tags.h"

#include <algorithm>
#include <optional>

namespace atol_ops {

namespace {

using namespace atol_const;
using namespace atol_error;

// A key counts as set only when it is present and holds a valid, non-null QVariant, so a null
// value passed by a caller is treated the same as no value.
bool isSet(const Params& in, int key) {
    const auto it = in.constFind(key);
    return it != in.constEnd() && it->isValid() && !it->isNull();
}

// Text goes through fmt::parseInt rather than QVariant::toInt, so whatever that parser rejects
// gives nullopt. Any other type must pass toInt's own ok check, otherwise the parameter also
// counts as absent.
std::optional<int> intParam(const Params& in, int key) {
    if (!isSet(in, key)) {
        return std::nullopt;
    }
    const QVariant& v = in[key];
    if (v.typeId() == QMetaType::QString) {
        return fmt::parseInt(v.toString());
    }
    bool ok = false;
    const int value = v.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Amounts come as floating-point numbers, as Money, or as text with a decimal comma or point.
std::optional<Money> moneyParam(const Params& in, int key) {
    if (!isSet(in, key)) {
        return std::nullopt;
    }
    const QVariant& v = in[key];
    // A Money value is taken as it is, with no conversion.
    if (v.metaType() == QMetaType::fromType<Money>()) {
        return v.value<Money>();
    }
    if (v.typeId() == QMetaType::QString) {
        QString text = v.toString();
        // Points are turned into commas before parsing, so "12.50" and "12,50" both reach
        // fmt::parseMoney in the comma form.
        return fmt::parseMoney(text.replace(u'.', u','));
    }
    bool ok = false;
    // Any other type must convert to double; if it cannot, the amount counts as absent.
    const double value = v.toDouble(&ok);
    return ok ? std::optional<Money>(Money::fromDouble(value)) : std::nullopt;
}

// An unset parameter gives an empty string, which registration treats as a missing commodity name.
QString textParam(const Params& in, int key) {
    return isSet(in, key) ? in[key].toString() : QString();
}
// An unset flag reads as false, so omitting kParamReceiptElectronically opens a paper receipt.
bool boolParam(const Params& in, int key) {
    return isSet(in, key) && in[key].toBool();
}

// Tag 1054 of a receipt type: 1 income, 2 income return, 3 expense, 4 expense return.
int operationType(int receiptType) {
    switch (receiptType) {
    case kReceiptSell:
    case kReceiptSellCorrection:
        return 1;
    case kReceiptSellReturn:
    case kReceiptSellReturnCorrection:
        return 2;
    case kReceiptBuy:
    case kReceiptBuyCorrection:
        return 3;
    case kReceiptBuyReturn:
    case kReceiptBuyReturnCorrection:
        return 4;
    // Closed and any unlisted receipt types map to 0.
    default:
        return 0;
    }
}

// The values 3 and 6 fall between the listed types and are rejected, as is kReceiptClosed. The
// correction types 7 to 10 are accepted as one range.
bool validReceiptType(int type) {
    return type == kReceiptSell || type == kReceiptSellReturn || type == kReceiptBuy ||
           type == kReceiptBuyReturn ||
           (type >= kReceiptSellCorrection && type <= kReceiptBuyReturnCorrection);
}

QString cashierName(const Call& call) {
    return call.cashier.name;
}

// Documents other than receipt lines need a logged-in cashier and no receipt in the way.
int cashierWithoutReceipt(const AtolDeviceState& state, const Call& call) {
    // The cashier check comes first, so a caller with no login and a receipt open gets kNoCashier
    // rather than kReceiptIsOpen.
    if (!call.cashier.loggedIn) {
        return kNoCashier;
    }
    return state.receipt ? kReceiptIsOpen : kOk;
}

// The error for a shift that is not in the `wanted` state (closed or opened) at `now`.
int requireShift(const AtolDeviceState& state, const QDateTime& now, int wanted) {
    // For example, wanting kShiftClosed while a shift opened 25 hours ago gives kShiftIsExpired,
    // because shiftState reports expiry once 24 hours have passed.
    const int actual = state.shiftState(now);
    if (actual == wanted) {
        return kOk;
    }
    switch (actual) {
    case kShiftOpened:
        return kShiftIsOpen;
    case kShiftExpired:
        return kShiftIsExpired;
    // Reached when the actual state is closed, which happens only when an open shift was wanted.
    default:
        return kShiftIsClosed;
    }
}

// A printed document reaches the tape when there is paper; otherwise it waits for
// continuePrint, and the call reports the missing paper although the document is done.
int print(AtolDeviceState& state, Call& call, const QString& text) {
    if (!state.paperPresent) {
        // Text printed while paper is out is queued in order; each later document queues behind it
        // until paper returns.
        state.pendingPrint.append(text);
        return kNoPaper;
    }
    // Queued text goes out before this document's, so the tape keeps the order in which the
    // documents were made.
    call.tape += state.pendingPrint.join(QString());
    state.pendingPrint.clear();
    call.tape += text;
    return kOk;
}

// Both amounts clamp at zero. For example, a receipt totalling 100 with 130 paid has remainder 0
// and change 30.
Money remainder(const AtolReceipt& r) {
    return std::max(Money(), r.total() - r.paid());
}
Money change(const AtolReceipt& r) {
    return std::max(Money(), r.paid() - r.total());
}

// Counts the receipt under its type and adds its payments per payment type. For example, total 100
// paid with 150 cash and 20 electronic gives change 70, so cash adds 80 and electronic adds 20.
// Cash is reduced by at most the cash itself: with 50 cash, 120 electronic and change 70, cash
// adds 0.
void addToTotals(AtolDeviceState& state, const AtolReceipt& r, Money changeGiven) {
    AtolTypeTotals& totals = state.totals[r.type];
    ++totals.receipts;
    std::array<Money, kPaymentTypeCount> byType{};
    for (const AtolPayment& p : r.payments) {
        // Indexes by payment type, which payment() only accepts in the range 0 to
        // kPaymentTypeCount − 1.
        byType[p.type] += p.sum;
    }
    // Change is handed out in cash, so the drawer keeps only the cash net of it.
    byType[kPaymentCash] -= std::min(byType[kPaymentCash], changeGiven);
    for (int pt = 0; pt < kPaymentTypeCount; ++pt) {
        totals.payments[pt] += byType[pt];
    }
}

} // namespace

// The shift number is raised and the opening document is signed before the shift is marked open.
// receiptNumber restarts at 0, so the shift's first receipt is number 1. Everything is committed
// before printing, so when print reports kNoPaper the shift is already open and a retry is refused
// with kShiftIsOpen.
int openShift(AtolDeviceState& state, Call& call) {
    if (const int refused = cashierWithoutReceipt(state, call)) {
        return refused;
    }
    if (const int refused = requireShift(state, call.now, kShiftClosed)) {
        return refused;
    }
    ++state.shiftNumber;
    state.signFiscalDocument(journal::document::kShiftOpening, call.now);
    state.shiftOpen = true;
    state.shiftOpenedAt = call.now;
    state.receiptNumber = 0;
    state.lastDocumentClosed = true;
    return print(state, call, atol_tape::shiftOpened(state, cashierName(call), call.now));
}

// Only checks the input and stores the new receipt; nothing is signed or printed until close.
int openReceipt(AtolDeviceState& state, Call& call) {
    if (const int refused = cashierWithoutReceipt(state, call)) {
        return refused;
    }
    if (const int refused = requireShift(state, call.now, kShiftOpened)) {
        return refused;
    }
    const std::optional<int> type = intParam(call.in, kParamReceiptType);
    if (!type) {
        return kMissingParam;
    }
    if (!validReceiptType(*type)) {
        return kInvalidParam;
    }
    AtolReceipt r;
    r.type = *type;
    // receiptNumber advances only in closeReceipt, so a cancelled receipt's number is given again
    // to the next receipt.
    r.number = state.receiptNumber + 1;
    r.electronic = boolParam(call.in, kParamReceiptElectronically);
    r.buyerContact = textParam(call.in, fiscal_tag::kBuyerContact);
    r.buyerName = textParam(call.in, fiscal_tag::kBuyerName);
    r.buyerInn = textParam(call.in, fiscal_tag::kBuyerInn);
    // A missing tax-system tag stores 0.
    r.taxSystem = intParam(call.in, fiscal_tag::kTaxSystem).value_or(0);
    r.cashierName = call.cashier.name;
    r.cashierInn = call.cashier.inn;
    r.openedAt = call.now;
    state.receipt = r;
    return kOk;
}

// No shift check is made here; only an open receipt is required, and openReceipt already needed an
// open shift.
int registration(AtolDeviceState& state, Call& call) {
    if (!state.receipt) {
        return kReceiptIsClosed;
    }
    const QString name = textParam(call.in, kParamCommodityName);
    const std::optional<Money> quantity = moneyParam(call.in, kParamQuantity);
    const std::optional<Money> price = moneyParam(call.in, kParamPrice);
    const std::optional<int> taxType = intParam(call.in, kParamTaxType);
    // All four are required: name, quantity, price and tax type.
    if (name.isEmpty() || !quantity || !price || !taxType) {
        return kMissingParam;
    }
    const int department = intParam(call.in, kParamDepartment).value_or(1);
    // Quantity must be positive and price may be zero. Tax type must lie between kTaxDepartment
    // and kTaxVat120, that is 0 to 8. Department defaults to 1 and may be 0.
    if (*quantity <= Money() || *price < Money() || *taxType < kTaxDepartment ||
        *taxType > kTaxVat120 || department < 0) {
        return kInvalidParam;
    }
    AtolItem item;
    item.name = name;
    item.quantity = *quantity;
    item.price = *price;
    item.taxType = *taxType;
    item.department = department;
    item.goodsCode = textParam(call.in, fiscal_tag::kGoodsCode);
    // Optional tags stay nullopt when absent, which tells itemToJson to leave them out of the
    // saved state.
    item.paymentObject = intParam(call.in, fiscal_tag::kPaymentObject);
    item.paymentMethod = intParam(call.in, kParamPaymentType);
    // An absent line-info parameter is nullopt, which compares unequal to any int, so discountInfo
    // stays false.
    item.discountInfo = intParam(call.in, kParamLineInfo) == kLineInfoDiscountAmount;
    state.receipt->items.push_back(item);
    return kOk;
}

int payment(AtolDeviceState& state, Call& call) {
    if (!state.receipt) {
        return kReceiptIsClosed;
    }
    const std::optional<int> type = intParam(call.in, kParamPaymentType);
    const std::optional<Money> sum = moneyParam(call.in, kParamPaymentSum);
    if (!type || !sum) {
        return kMissingParam;
    }
    if (*type < 0 || *type >= kPaymentTypeCount || *sum < Money()) {
        return kInvalidParam;
    }
    // A zero sum is accepted but not recorded, so it serves just to read the remainder and change.
    // For example, with total 100, a payment of 60 reports remainder 40 and change 0; a further 50
    // reports 0 and 10.
    if (!sum->isZero()) {
        state.receipt->payments.push_back({*type, *sum});
    }
    call.out.insert(kParamRemainder, remainder(*state.receipt).toDouble());
    call.out.insert(kParamChange, change(*state.receipt).toDouble());
    return kOk;
}

int closeReceipt(AtolDeviceState& state, Call& call) {
    // Cleared before any check, so every refused close leaves checkDocumentClosed reporting not
    // closed.
    state.lastDocumentClosed = false;
    if (!state.receipt) {
        return kReceiptIsClosed;
    }
    if (const int refused = requireShift(state, call.now, kShiftOpened)) {
        return refused;
    }
    // An injected storage fault consumes one count and leaves the receipt open, so the next close
    // can succeed. It is tested after the receipt and shift checks and before the underpayment
    // check.
    if (state.closeFails > 0) {
        --state.closeFails;
        return kFiscalStorage;
    }
    if (state.receipt->paid() < state.receipt->total()) {
        return kNotFullyPaid;
    }
    // The receipt is copied before the reset so that it can still be signed, totalled and printed.
    const AtolReceipt r = *state.receipt;
    const Money changeGiven = change(r);
    state.receipt.reset();
    state.receiptNumber = r.number;
    // Types from kReceiptSellCorrection upward are the correction types and are signed as
    // correction receipts.
    const bool correction = r.type >= kReceiptSellCorrection;
    state.signFiscalDocument(correction ? journal::document::kCorrectionReceipt
                                        : journal::document::kReceipt,
                             call.now, operationType(r.type), r.total());
    state.lastDocumentClosed = true;
    state.lastChange = changeGiven;
    addToTotals(state, r, changeGiven);
    // An electronic receipt goes to the buyer, not onto the paper; its close takes the device
    // time all the same.
    const int printed =
        r.electronic ? kOk
                     : print(state, call, atol_tape::receipt(state, r, changeGiven, call.now));
    // Print time starts only when the call returns kOk, which includes every electronic receipt.
    // With no paper the receipt is still signed, counted and closed, yet the call returns
    // kNoPaper.
    if (printed == kOk) {
        state.printTime.startClose();
    }
    return printed;
}

int checkDocumentClosed(AtolDeviceState& state, Call& call) {
    // An injected fault consumes one count and returns kStateUnknown without writing any outputs.
    if (state.checkClosedFailures > 0) {
        --state.checkClosedFailures;
        return kStateUnknown;
    }
    // Closed means no receipt is open and the last document finished; printed also needs the print
    // queue to be empty.
    const bool closed = !state.receipt && state.lastDocumentClosed;
    call.out.insert(kParamDocumentClosed, closed);
    call.out.insert(kParamDocumentPrinted, closed && state.pendingPrint.isEmpty());
    return kOk;
}

int continuePrint(AtolDeviceState& state, Call& call) {
    // With nothing queued the call succeeds even without paper; with queued text and no paper the
    // queue is kept and kNoPaper is returned.
    if (state.pendingPrint.isEmpty()) {
        return kOk;
    }
    if (!state.paperPresent) {
        return kNoPaper;
    }
    call.tape += state.pendingPrint.join(QString());
    state.pendingPrint.clear();
    return kOk;
}

int cancelReceipt(AtolDeviceState& state, Call& call) {
    if (!state.receipt) {
        return kReceiptIsClosed;
    }
    const AtolReceipt r = *state.receipt;
    state.receipt.reset();
    // After a cancel, checkDocumentClosed reports not closed until another document completes. No
    // fiscal document is signed and receiptNumber does not advance.
    state.lastDocumentClosed = false;
    if (r.electronic) {
        return kOk;
    }
    return print(state, call, atol_tape::receiptCancelled(state, r, call.now));
}

int report(AtolDeviceState& state, Call& call) {
    // The parameter checks come before the cashier check, so a bad report type is reported even
    // with nobody logged in.
    const std::optional<int> type = intParam(call.in, kParamReportType);
    if (!type) {
        return kMissingParam;
    }
    if (*type != kReportCloseShift && *type != kReportX) {
        return kInvalidParam;
    }
    if (const int refused = cashierWithoutReceipt(state, call)) {
        return refused;
    }
    // An X report needs no open shift and changes only lastDocumentClosed before printing.
    if (*type == kReportX) {
        state.lastDocumentClosed = true;
        return print(state, call,
                     atol_tape::shiftReport(state, false, cashierName(call), call.now));
    }
    // This tests shiftOpen rather than shiftState, so an expired shift can still be closed.
    if (!state.shiftOpen) {
        return kShiftIsClosed;
    }
    state.signFiscalDocument(journal::document::kShiftClosing, call.now);
    // The text is made before the totals are cleared, while state still holds the shift's totals.
    // shiftNumber is left as it is; the next openShift raises it.
    const QString text = atol_tape::shiftReport(state, true, cashierName(call), call.now);
    state.totals.clear();
    state.shiftOpen = false;
    state.shiftOpenedAt = QDateTime();
    state.lastDocumentClosed = true;
    const int printed = print(state, call, text);
    if (printed == kOk) {
        state.printTime.startReport();
    }
    return printed;
}

int queryData(AtolDeviceState& state, Call& call) {
    const std::optional<int> dataType = intParam(call.in, kParamDataType);
    if (!dataType) {
        return kMissingParam;
    }
    Params& out = call.out;
    // Worked out once against call.now, so the status and shift-state answers agree within one
    // call.
    const int shiftState = state.shiftState(call.now);
    switch (*dataType) {
    case kDataStatus:
        out.insert(kParamShiftNumber, state.shiftNumber);
        out.insert(kParamShiftState, shiftState);
        out.insert(kParamReceiptType, state.receipt ? state.receipt->type : kReceiptClosed);
        out.insert(kParamReceiptNumber,
                   state.receipt ? state.receipt->number : state.receiptNumber);
        out.insert(kParamDocumentNumber, state.documentNumber);
        out.insert(kParamReceiptSum, state.receipt ? state.receipt->total().toDouble() : 0.0);
        out.insert(kParamDateTime, call.now);
        out.insert(kParamReceiptPaperPresent, state.paperPresent);
        out.insert(kParamPrinterBusy, state.printTime.printing());
        out.insert(kParamModelName, state.modelName);
        out.insert(kParamSerialNumber, state.serialNumber);
        return kOk;
    case kDataShiftState:
        out.insert(kParamShiftState, shiftState);
        out.insert(kParamShiftNumber, state.shiftNumber);
        // When the open shift runs out
        out.insert(kParamDateTime, state.shiftOpen ? state.shiftOpenedAt.addDays(1) : QDateTime());
        return kOk;
    case kDataReceiptState:
        out.insert(kParamReceiptType, state.receipt ? state.receipt->type : kReceiptClosed);
        out.insert(kParamReceiptNumber,
                   state.receipt ? state.receipt->number : state.receiptNumber);
        out.insert(kParamDocumentNumber, state.documentNumber);
        out.insert(kParamReceiptSum, state.receipt ? state.receipt->total().toDouble() : 0.0);
        out.insert(kParamRemainder, state.receipt ? remainder(*state.receipt).toDouble() : 0.0);
        // With no receipt open this reports the change of the last closed receipt, kept in
        // lastChange.
        out.insert(kParamChange,
                   (state.receipt ? change(*state.receipt) : state.lastChange).toDouble());
        return kOk;
    case kDataPaymentSum: {
        const std::optional<int> receiptType = intParam(call.in, kParamReceiptType);
        const std::optional<int> paymentType = intParam(call.in, kParamPaymentType);
        if (!receiptType || !paymentType) {
            return kMissingParam;
        }
        if (!validReceiptType(*receiptType) || *paymentType < 0 ||
            *paymentType >= kPaymentTypeCount) {
            return kInvalidParam;
        }
        // totalsFor returns an all-zero entry for a type with no receipts this shift, so the sum
        // is 0 rather than an error.
        out.insert(kParamSum, state.totalsFor(*receiptType).payments[*paymentType].toDouble());
        return kOk;
    }
    case kDataRegistrationsCount: {
        const std::optional<int> receiptType = intParam(call.in, kParamReceiptType);
        if (!receiptType) {
            return kMissingParam;
        }
        if (!validReceiptType(*receiptType)) {
            return kInvalidParam;
        }
        out.insert(kParamCount, state.totalsFor(*receiptType).receipts);
        return kOk;
    }
    default:
        return kInvalidParam;
    }
}

// Each fiscal-storage data type fills its own set of output keys; an unknown type gives
// kInvalidParam.
int fnQueryData(AtolDeviceState& state, Call& call) {
    const std::optional<int> dataType = intParam(call.in, kParamFnDataType);
    if (!dataType) {
        return kMissingParam;
    }
    Params& out = call.out;
    switch (*dataType) {
    case kFnDataInfo:
        out.insert(kParamSerialNumber, state.fnSerial);
        return kOk;
    case kFnDataLastDocument: {
        out.insert(kParamDocumentNumber, state.documentNumber);
        const fiscal_emu::FiscalRecord* last = state.fiscalDocument(state.documentNumber);
        // When the archive has no record of that number, the sign is an empty string and the time
        // is invalid. Otherwise the sign is written as decimal text.
        out.insert(kParamFiscalSign, last ? QString::number(last->fiscalSign) : QString());
        out.insert(kParamDateTime, last ? last->dateTime : QDateTime());
        return kOk;
    }
    case kFnDataDocumentByNumber: {
        const std::optional<int> number = intParam(call.in, kParamDocumentNumber);
        if (!number) {
            return kMissingParam;
        }
        const fiscal_emu::FiscalRecord* record = state.fiscalDocument(*number);
        if (!record) {
            // An unknown number is an error here, unlike the last-document query, which returns
            // empty values instead.
            return kNoSuchDocument;
        }
        out.insert(kParamDocumentNumber, record->number);
        out.insert(kParamFnDocumentType, record->kind);
        out.insert(kParamDateTime, record->dateTime);
        out.insert(kParamFiscalSign, QString::number(record->fiscalSign));
        out.insert(kParamFnOperationType, record->operationType);
        out.insert(kParamDocumentSum, record->total.toDouble());
        return kOk;
    }
    default:
        return kInvalidParam;
    }
}

} // namespace atol_ops
