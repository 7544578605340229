/*
 * Runs the receipt life cycle of the emulated registrar. openReceipt, or the first registerItem,
 * opens a document in device.document, opening a closed shift first. Marking codes, tags and an
 * email are then added to that document. closeReceipt checks the payments, moves the cash and
 * payment registers, signs and prints the totals and returns the device to the mode saved in the
 * document; cancelReceipt drops the document and touches no register. Correction receipts take
 * their own path without a document: beginCorrection sets device.correctionOpen and
 * buildCorrection checks, signs and prints the whole receipt in one call.
 */
#include "fiscal/emulator/shtrih_receipt.h"

#include "common/number_format.h"
#include "db/print_journal.h"
#include "fiscal/emulator/shtrih_codes.h"
#include "fiscal/emulator/shtrih_device.h"
#include "fiscal/emulator/shtrih_reports.h"
#include "fiscal/emulator/shtrih_tape.h"
#include "fiscal/fiscal_storage.h"
#include "fiscal/shtrih_driver.h"

namespace shtrih_emu {

namespace {

// Upper bounds used by registerItem (departments, and the PaymentTypeSign and PaymentItemSign
// ranges, which start at 1) and by receiptTaxSystem (the highest tax-system bit).
constexpr int kMaxDepartment = 16;
constexpr int kMaxPaymentTypeSign = 7;
constexpr int kMaxPaymentItemSign = 26;
constexpr int kMaxTaxType = 32;

// Receipt types 0-3 index the per-type counters, registers and shift-total arrays, so anything
// outside the range is refused before it can index them.
bool validCheckType(int checkType) {
    return checkType >= 0 && checkType <= 3;
}

// The tax system of a receipt: TaxType when given (one bit of the mask), else the lowest
// system the device is registered for.
std::optional<int> receiptTaxSystem(const ShtrihDevice& device, int taxType) {
    // Example: if the tables report systems 12 (bits 4 and 8), the loop stops at bit 4. A mask
    // with none of bits 1-32 set falls back to 1.
    if (taxType == 0) {
        const int systems = device.tables.taxSystems();
        for (int bit = 1; bit <= kMaxTaxType; bit <<= 1) {
            if (systems & bit)
                return bit;
        }
        return 1;
    }
    // An explicit TaxType must be a single bit no higher than 32. 6 fails because 6 & 5 is 4,
    // while 8 passes because 8 & 7 is 0. Negative values are refused before the bit test.
    if (taxType < 0 || taxType > kMaxTaxType || (taxType & (taxType - 1)) != 0)
        return std::nullopt;
    return taxType;
}

// Brings the shift into a state that accepts a new receipt: a closed shift is opened,
// an expired one refuses.
int prepareShiftForReceipt(ShtrihDevice& device, int operatorNumber, QStringList& tape) {
    // kOk lets the caller go on; any other code is returned as the refusal. For an open shift,
    // refreshShiftExpiry reporting true turns the call into kShiftOver24h.
    switch (device.mode) {
    case mode::kShiftOpen:
        return device.refreshShiftExpiry() ? code::kShiftOver24h : code::kOk;
    case mode::kShiftExpired:
        return code::kShiftOver24h;
    case mode::kShiftClosed:
        // Opening here prints the shift-opening report and leaves mode kShiftOpen, so a receipt
        // opened next records that as the mode to return to.
        openShift(device, operatorNumber, tape);
        return code::kOk;
    case mode::kDocument:
        return code::kReceiptOpen;
    default:
        return code::kWrongMode;
    }
}

// Dereferences device.document, so callers check first that a receipt is open. The admin and
// system-admin rows may act on any cashier's receipt; every other operator may act only on their
// own.
bool otherCashier(const ShtrihDevice& device, int operatorNumber) {
    const int owner = device.document->operatorNumber;
    return owner != operatorNumber && operatorNumber != table::kAdminRow &&
           operatorNumber != table::kSysAdminRow;
}

// sign must be 1-4, which buildCorrection checks before calling. The table turns sign 1 into type
// 0, 2 into 2, 3 into 1 and 4 into 3.
QString correctionSignTitle(int sign) {
    // Calculation signs 1-4 are income, income return, expense, expense return.
    static const int kTypes[] = {0, 2, 1, 3};
    return checkTypeTitle(kTypes[sign - 1]);
}

} // namespace

// The lines always reach the tape. While a document is open they are also kept in its printed
// list, which closeReceipt copies to lastDocument for repeatDocument.
void printLines(ShtrihDevice& device, const QStringList& lines, QStringList& tape) {
    tape << lines;
    if (device.document)
        device.document->printed << lines;
}

int openReceipt(ShtrihDevice& device, int checkType, int operatorNumber, QStringList& tape) {
    if (!validCheckType(checkType))
        return code::kBadParameters;
    // Runs before the document exists, so a shift-opening report printed here goes to the tape
    // only and not into the receipt's copy.
    if (const int refused = prepareShiftForReceipt(device, operatorNumber, tape))
        return refused;
    ShtrihDocument doc;
    doc.checkType = checkType;
    doc.operatorNumber = operatorNumber;
    // Taken after prepareShiftForReceipt, so a receipt that had to open the shift returns to
    // kShiftOpen when it is closed or cancelled.
    doc.modeBefore = device.mode;
    // The document is set before printing so that the header lands in its printed lines.
    device.document = doc;
    device.mode = mode::kDocument;
    printLines(device,
               tape::header(device, QStringLiteral("КАССОВЫЙ ЧЕК")) +
                   QStringList{tape::centred(checkTypeTitle(checkType), tape::lineWidth(device))},
               tape);
    return code::kOk;
}

int registerItem(ShtrihDevice& device, const ShtrihProperties& props, int checkType, bool withSigns,
                 int operatorNumber, QStringList& tape) {
    // Quantity must be positive and Price may be zero. Department is 0-16, and Tax1 runs from 0
    // (no tax) up to the row count of the tax-rate table. With signs, PaymentTypeSign must be 1-7
    // and PaymentItemSign 1-26.
    if (!validCheckType(checkType) || props.Quantity <= Money() || props.Price < Money() ||
        props.Department < 0 || props.Department > kMaxDepartment || props.Tax1 < 0 ||
        props.Tax1 > ShtrihTables::tableDef(table::kTaxRates)->rows)
        return code::kBadParameters;
    if (withSigns && (props.PaymentTypeSign < 1 || props.PaymentTypeSign > kMaxPaymentTypeSign ||
                      props.PaymentItemSign < 1 || props.PaymentItemSign > kMaxPaymentItemSign))
        return code::kBadParameters;

    // Items may be added only by the owning cashier or an admin row, and only with the receipt
    // type already open. A different type is refused rather than opening a second receipt.
    if (device.mode == mode::kDocument && device.document) {
        if (otherCashier(device, operatorNumber))
            return code::kOtherCashier;
        if (device.document->checkType != checkType)
            return code::kBadParameters;
        // An expired shift keeps the receipt open but sets its return mode to expired, so closing
        // or cancelling it lands in kShiftExpired and not in the open shift.
        if (device.refreshShiftExpiry()) {
            device.document->modeBefore = mode::kShiftExpired;
            return code::kShiftOver24h;
        }
    } else if (const int refused = openReceipt(device, checkType, operatorNumber, tape)) {
        return refused;
    }

    ShtrihItem item;
    item.name = props.StringforPrinting;
    item.wareCode = props.WareCode;
    item.quantity = props.Quantity;
    item.price = props.Price;
    item.department = props.Department;
    item.tax = props.Tax1;
    // Without signs the item keeps the default sign values of ShtrihItem.
    if (withSigns) {
        item.paymentTypeSign = props.PaymentTypeSign;
        item.paymentItemSign = props.PaymentItemSign;
    }
    device.document->items.append(item);

    const int width = tape::lineWidth(device);
    // An unnamed item prints a fixed placeholder name, but recordShiftTotals still files it under
    // its empty name.
    QStringList lines{item.name.isEmpty() ? QStringLiteral("ТОВАР") : item.name,
                      tape::columns(fmt::formatMoney(item.quantity) + QStringLiteral(" X ") +
                                        fmt::formatMoney(item.price),
                                    tape::amount(item.sum()), width)};
    // The tax line shows column 2 of the item's tax-rate row.
    if (item.tax > 0)
        lines << QStringLiteral("  ") + device.tables.text(table::kTaxRates, item.tax, 2);
    printLines(device, lines, tape);
    return code::kOk;
}

int sendItemBarcode(ShtrihDevice& device, const ShtrihProperties& props) {
    // Attaches to the last registered item only and replaces any code it already had. A blank or
    // whitespace-only barcode is refused; a valid one is stored untrimmed.
    if (device.mode != mode::kDocument || !device.document)
        return code::kReceiptClosed;
    if (device.document->items.isEmpty() || props.BarCode.trimmed().isEmpty())
        return code::kBadParameters;
    ShtrihItem& item = device.document->items.last();
    item.markingCode = props.BarCode;
    item.markingType = props.MarkingType;
    return code::kOk;
}

int sendTag(ShtrihDevice& device, const ShtrihProperties& props) {
    // Accepted while a receipt is open or a correction has begun. closeReceipt prints the kept
    // tags in the order they were sent, repeats included.
    if ((device.mode != mode::kDocument || !device.document) && !device.correctionOpen)
        return code::kReceiptClosed;
    // Tag numbers must be positive; the value string is not checked.
    if (props.TagNumber <= 0)
        return code::kBadParameters;
    if (device.document)
        device.document->tags.append({props.TagNumber, props.TagValueStr});
    return code::kOk;
}

int sendCustomerEmail(ShtrihDevice& device, const ShtrihProperties& props) {
    if (device.mode != mode::kDocument || !device.document)
        return code::kReceiptClosed;
    // An empty email leaves any earlier one in place. closeReceipt prints the email under the name
    // of tag 1008.
    if (!props.CustomerEmail.isEmpty())
        device.document->customerEmail = props.CustomerEmail;
    return code::kOk;
}

int closeReceipt(ShtrihDevice& device, ShtrihProperties& props, int operatorNumber,
                 QStringList& tape) {
    // Without an open receipt the refusal depends on the mode. With a shift open or closed and not
    // expired, the answer is kZeroTotal, since there is nothing to close. An expired shift gives
    // kShiftOver24h, and any other mode gives kWrongMode.
    if (device.mode != mode::kDocument || !device.document) {
        if (device.mode == mode::kShiftOpen || device.mode == mode::kShiftClosed)
            return device.refreshShiftExpiry() ? code::kShiftOver24h : code::kZeroTotal;
        return device.mode == mode::kShiftExpired ? code::kShiftOver24h : code::kWrongMode;
    }
    ShtrihDocument& doc = *device.document;
    if (otherCashier(device, operatorNumber))
        return code::kOtherCashier;

    // Any negative payment refuses the whole close before any sum is used.
    Money paid;
    for (const Money& sum : props.Summ) {
        if (sum < Money())
            return code::kBadParameters;
        paid += sum;
    }
    const Money total = doc.total();
    if (total.isZero())
        return code::kZeroTotal;
    if (paid < total)
        return code::kPaymentsBelowTotal;
    // Change comes only from cash, so the non-cash payments alone may not exceed the total. With a
    // total of 100, cash 50 and card 60 passes, giving change 10 and net cash 40; card 120 with no
    // cash is refused.
    const Money cash = props.Summ[0];
    if (paid - cash > total)
        return code::kBadParameters;
    const std::optional<int> taxSystem = receiptTaxSystem(device, props.TaxType);
    if (!taxSystem)
        return code::kBadParameters;
    const Money change = paid - total;
    // netCash is the cash that enters or leaves the drawer. Cash 500 on a total of 100 gives
    // change 400 and netCash 100.
    const Money netCash = cash - change;
    // Types 1 and 2 take money out of the drawer, so their net cash must already be there and is
    // subtracted; types 0 and 3 add it.
    const bool paysOut = doc.checkType == 1 || doc.checkType == 2;
    if (paysOut && netCash > device.cashInDrawer())
        return code::kNotEnoughCash;

    device.addCash(ShtrihDevice::kCashInDrawer, paysOut ? -netCash : netCash);
    // Registers are laid out four types per payment: payment p of type t is kFirstPaymentRegister
    // + 4*(p-1) + t, so payment 3 of type 2 is the base plus 10. Cash counts net of change. Only
    // the first four payments reach registers; later ones count toward paid and are printed.
    for (int payment = 1; payment <= 4; ++payment) {
        const Money sum = payment == 1 ? netCash : props.Summ[payment - 1];
        device.addCash(ShtrihDevice::kFirstPaymentRegister + 4 * (payment - 1) + doc.checkType,
                       sum);
    }
    // Incremented before signing and printing, so the printed receipt number is the new one and
    // the per-type number register matches it.
    device.receiptNumber += 1;
    // A pending nextSignedTotal replaces the total for this one signature and is cleared right
    // after, so it never carries over to a later receipt.
    device.signFiscalDocument(journal::document::kReceipt, receiptOperationType(doc.checkType),
                              device.nextSignedTotal.value_or(total));
    device.nextSignedTotal.reset();
    device.addCounter(ShtrihDevice::kFirstReceiptCount + doc.checkType);
    device.operationRegisters[ShtrihDevice::kFirstReceiptNumber + doc.checkType] =
        device.receiptNumber;
    // Recorded while doc still refers to the open document, which is reset below.
    recordShiftTotals(device, doc);

    const int width = tape::lineWidth(device);
    QStringList lines;
    // Marking codes print above the total, one line per marked item, in item order.
    for (const ShtrihItem& item : doc.items) {
        if (!item.markingCode.isEmpty())
            lines << QStringLiteral("[М] ") + item.markingCode;
    }
    lines << tape::columns(QStringLiteral("ИТОГ"), tape::amount(total), width);
    // Only non-zero payments are printed, each under the name for its 1-based position.
    for (int payment = 1; payment <= int(props.Summ.size()); ++payment) {
        if (!props.Summ[payment - 1].isZero())
            lines << tape::columns(tape::paymentName(payment),
                                   tape::amount(props.Summ[payment - 1]), width);
    }
    if (!change.isZero())
        lines << tape::columns(QStringLiteral("СДАЧА"), tape::amount(change), width);
    lines << tape::columns(QStringLiteral("СНО"), tape::taxSystemName(*taxSystem), width);
    for (const auto& [tag, value] : doc.tags)
        lines << tape::columns(tape::tagName(tag), value, width);
    if (!doc.customerEmail.isEmpty())
        lines << tape::columns(tape::tagName(1008), doc.customerEmail, width);
    lines << tape::columns(QStringLiteral("ЧЕК №"), QString::number(device.receiptNumber), width)
          << tape::footer(device, doc.operatorNumber);
    printLines(device, lines, tape);

    // doc refers into device.document, so the printed lines and the return mode are read before
    // reset destroys it. The copy also holds the header and item lines that printLines added
    // earlier.
    device.lastDocument = doc.printed;
    device.mode = doc.modeBefore;
    device.document.reset();
    device.printTime.startClose();
    // Outputs for the caller: the change computed above and the device's current document number.
    props.Change = change;
    props.DocumentNumber = device.documentNumber;
    return code::kOk;
}

int cancelReceipt(ShtrihDevice& device, int operatorNumber, bool admin, QStringList& tape) {
    // With no receipt but a correction begun, the correction is dropped silently: nothing is
    // printed and nothing is counted.
    if (device.mode != mode::kDocument || !device.document) {
        if (device.correctionOpen) {
            device.correctionOpen = false;
            return code::kOk;
        }
        return code::kReceiptClosed;
    }
    // admin skips the owner check; otherwise only the owner or an admin row may cancel.
    if (!admin && otherCashier(device, operatorNumber))
        return code::kOtherCashier;
    // Printed while the document still exists, but lastDocument is not updated, so repeatDocument
    // keeps reprinting the previous closed receipt.
    printLines(device, {tape::centred(tape::kCancelled, tape::lineWidth(device)), tape::kCutLine},
               tape);
    // No cash or payment register changes. Only the mode is restored, any correction flag is
    // cleared and the cancelled counter goes up.
    device.mode = device.document->modeBefore;
    device.document.reset();
    device.correctionOpen = false;
    device.addCounter(ShtrihDevice::kCancelledCount);
    return code::kOk;
}

int beginCorrection(ShtrihDevice& device, int operatorNumber, QStringList& tape) {
    // Uses the same shift preparation as a receipt: a closed shift is opened, and an expired shift
    // or an open receipt refuses. The flag may be set again while it is already set.
    if (const int refused = prepareShiftForReceipt(device, operatorNumber, tape))
        return refused;
    device.correctionOpen = true;
    return code::kOk;
}

int buildCorrection(ShtrihDevice& device, ShtrihProperties& props, int operatorNumber,
                    QStringList& tape) {
    // Refused unless beginCorrection has succeeded since the last build or cancel.
    if (!device.correctionOpen)
        return code::kFnWrongState;
    // Checked again because the shift may have expired since beginCorrection.
    if (const int refused = prepareShiftForReceipt(device, operatorNumber, tape))
        return refused;
    if (props.CorrectionType < 0 || props.CorrectionType > 1 || props.CalculationSign < 1 ||
        props.CalculationSign > 4)
        return code::kBadParameters;
    // Summ is indexed up to 12 here; every entry from Summ1 to Summ13 must be non-negative.
    for (int i = 0; i < 13; ++i) {
        if (props.Summ[i] < Money())
            return code::kBadParameters;
    }
    // Unlike a receipt, a correction gives no change, so the payments must equal the total
    // exactly. For a total of 100, cash 60 with electronic 40 passes; cash 120 gives
    // kBadParameters and cash 90 gives kPaymentsBelowTotal.
    const Money total = props.Summ[0];
    Money paid;
    for (int i = 1; i <= 5; ++i)
        paid += props.Summ[i];
    if (total.isZero() && paid.isZero())
        return code::kZeroTotal;
    if (paid < total)
        return code::kPaymentsBelowTotal;
    if (paid > total)
        return code::kBadParameters;
    const std::optional<int> taxSystem = receiptTaxSystem(device, props.TaxType);
    if (!taxSystem)
        return code::kBadParameters;

    // Takes a receipt number but changes no cash, payment register, counter or shift total.
    device.receiptNumber += 1;
    // Calculation signs 1-4 are the operation types of tag 1054.
    device.signFiscalDocument(journal::document::kCorrectionReceipt, props.CalculationSign, total);
    device.correctionOpen = false;

    const int width = tape::lineWidth(device);
    QStringList lines = tape::header(device, QStringLiteral("КАССОВЫЙ ЧЕК КОРРЕКЦИИ"));
    lines << tape::centred(correctionSignTitle(props.CalculationSign), width)
          << tape::columns(QStringLiteral("ТИП КОРРЕКЦИИ"),
                           props.CorrectionType == 0 ? QStringLiteral("САМОСТОЯТЕЛЬНО")
                                                     : QStringLiteral("ПО ПРЕДПИСАНИЮ"),
                           width)
          << tape::columns(QStringLiteral("ИТОГ"), tape::amount(total), width);
    // Summ2-Summ6 are printed, when non-zero, under the payment names for these numbers, in the
    // order of the props.
    static const int kPaymentTypes[] = {1, 4, 14, 15, 16};
    for (int i = 1; i <= 5; ++i) {
        if (!props.Summ[i].isZero())
            lines << tape::columns(tape::paymentName(kPaymentTypes[i - 1]),
                                   tape::amount(props.Summ[i]), width);
    }
    // Summ7-Summ13 are labelled with column 2 of tax-rate rows 1-7 (i - 5).
    for (int i = 6; i <= 12; ++i) {
        if (!props.Summ[i].isZero())
            lines << tape::columns(device.tables.text(table::kTaxRates, i - 5, 2),
                                   tape::amount(props.Summ[i]), width);
    }
    lines << tape::columns(QStringLiteral("СНО"), tape::taxSystemName(*taxSystem), width)
          << tape::columns(QStringLiteral("ЧЕК №"), QString::number(device.receiptNumber), width)
          << tape::footer(device, operatorNumber);
    // No document is open, so the lines go straight to the tape and become lastDocument
    // themselves, which lets repeatDocument reprint the correction.
    tape << lines;
    device.lastDocument = lines;
    device.printTime.startClose();
    // ReceiptNumber carries the number just printed.
    props.ReceiptNumber = device.receiptNumber;
    props.DocumentNumber = device.documentNumber;
    return code::kOk;
}

} // namespace shtrih_emu
