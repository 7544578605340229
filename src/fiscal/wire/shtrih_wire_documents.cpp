/*
 * Builds the fiscal documents over the wire. Each command checks the shared properties in m_props,
 * refusing out-of-range values with kBadParameters before anything is sent. It then fills a msg
 * request, sends it through send, exchange or passwordOnly, and writes fields of the answer back
 * into m_props. m_receiptOpen is an optional flag for the open receipt: FNOperation opens a
 * receipt when the flag is not known to be true, and classicItem sets it on success. The close and
 * cancel paths clear it once the device has accepted them.
 */
#include "fiscal/emulator/shtrih_codes.h"
#include "fiscal/fiscal_storage.h"
#include "fiscal/fiscal_tags.h"
#include "fiscal/wire/shtrih_messages.h"
#include "fiscal/wire/shtrih_wire_driver.h"

// The commands of the wire backend that build documents: shift, reports, receipts,
// corrections, cash in and out.

namespace {

using namespace shtrih_wire;

using shtrih_emu::code::kBadParameters;
using shtrih_emu::code::kNotSupported;
using shtrih_emu::code::kReceiptOpen;
// A classic item's quantity is sent in thousandths. For example, 2.5 is 25000 units, and 25000 /
// 10 gives 2500.
constexpr qint64 kUnitsPerThousandth = 10; // Money keeps ten-thousandths
// An FN item's quantity is sent in millionths. For example, 2.5 is 25000 units, and 25000 * 100
// gives 2500000.
constexpr qint64 kMillionthsPerUnit = 100;

// Guards every quint8 cast, so that 256 or -1 is refused instead of being wrapped into another
// value.
bool fitsByte(int value) {
    return value >= 0 && value <= 255;
}

// The payments as kopecks; nullopt when one is negative or has a fraction of a kopeck.
template <std::size_t N>
std::optional<std::array<msg::Kopecks, N>> sums(const ShtrihProperties& p) {
    // Element i takes Summ[i]. A single bad payment rejects the whole set, so no request goes out
    // with a partial list.
    std::array<msg::Kopecks, N> out{};
    for (std::size_t i = 0; i < N; ++i) {
        const std::optional<quint64> k = kopecks(p.Summ[i].units());
        if (!k) {
            return std::nullopt;
        }
        out[i].value = *k;
    }
    return out;
}

} // namespace

// Shift and reports

int WireShtrihDriver::OpenSession() {
    return passwordOnly(msg::kOpenShift);
}

int WireShtrihDriver::PrintReportWithCleaning() {
    return passwordOnly(msg::kZReport);
}

int WireShtrihDriver::PrintReportWithoutCleaning() {
    return passwordOnly(msg::kXReport);
}

int WireShtrihDriver::PrintDepartmentReport() {
    return passwordOnly(msg::kDepartmentReport);
}

int WireShtrihDriver::PrintCashierReport() {
    return passwordOnly(msg::kCashierReport);
}

int WireShtrihDriver::PrintWareReport() {
    // Choice: the notes know no command code for a goods report; it is refused here as a
    // device without one refuses it, and nothing is sent.
    return finish(kNotSupported);
}

// Receipt

int WireShtrihDriver::FNOperation() {
    // An operation type of 0 means CheckType has no FN operation, and the item is refused.
    const int operationType = receiptOperationType(m_props.CheckType);
    const std::optional<quint64> price = kopecks(m_props.Price.units());
    const std::optional<quint8> taxRate = msg::taxRateBit(m_props.Tax1);
    if (operationType == 0 || m_props.Quantity <= Money() || !price || !taxRate ||
        !fitsByte(m_props.Department) || !fitsByte(m_props.PaymentTypeSign) ||
        !fitsByte(m_props.PaymentItemSign)) {
        return finish(kBadParameters);
    }
    msg::Operation item;
    item.password.value = quint32(m_props.password);
    item.type = quint8(operationType);
    item.quantity.value = quint64(m_props.Quantity.units()) * kMillionthsPerUnit;
    item.price.value = *price;
    item.taxRate = *taxRate;
    item.department = quint8(m_props.Department);
    item.paymentMethod = quint8(m_props.PaymentTypeSign);
    item.paymentSubject = quint8(m_props.PaymentItemSign);
    item.name.text = m_props.StringforPrinting;
    // An item that does not encode is refused before the opening below, so a bad item never leaves
    // a receipt newly opened.
    bool encoded = false;
    const QByteArray body = encode(item, &encoded);
    if (!encoded) {
        return finish(kBadParameters);
    }
    // The item goes into an open receipt; the first one opens it. When this session does not
    // know, the opening is tried: a device with a receipt open refuses it with 4Ah.
    if (m_receiptOpen != true) {
        msg::OpenReceipt open;
        open.password.value = quint32(m_props.password);
        // Keeps the receipt type within 0…3, whatever CheckType holds.
        open.type = quint8(std::clamp(m_props.CheckType, 0, 3));
        const int opened = send(open);
        // The ! operator on an optional tests emptiness. So 4Ah is tolerated only when the receipt
        // state is unknown; a session that held the receipt closed passes the error on.
        if (opened != 0 && !(opened == kReceiptOpen && !m_receiptOpen)) {
            return opened;
        }
        m_receiptOpen = true;
    }
    // The item body is already known to have encoded, hence true.
    return exchange(body, true, nullptr);
}

int WireShtrihDriver::FNSendItemBarcode() {
    msg::BindMarking request;
    request.password.value = quint32(m_props.password);
    request.code.bytes = m_props.BarCode.toLatin1();
    // The length goes out as one byte, so the code must have 1…255 bytes.
    if (request.code.bytes.isEmpty() || request.code.bytes.size() > 255) {
        return finish(kBadParameters);
    }
    request.length = quint8(request.code.bytes.size());
    return send(request);
}

int WireShtrihDriver::FNSendTag() {
    // The tag number must fit in two bytes and must not be zero.
    if (m_props.TagNumber <= 0 || m_props.TagNumber > 0xFFFF) {
        return finish(kBadParameters);
    }
    msg::SendTlv request;
    request.password.value = quint32(m_props.password);
    // The value goes inside a TLV built from the tag number and the value's CP866 bytes.
    request.tlv.bytes = tlv(m_props.TagNumber, encodeCp866(m_props.TagValueStr));
    return send(request);
}

int WireShtrihDriver::FNSendCustomerEmail() {
    // Choice: an empty contact is not sent (a round trip that tells the device nothing).
    if (m_props.CustomerEmail.isEmpty()) {
        return finish(0);
    }
    msg::SendTlv request;
    request.password.value = quint32(m_props.password);
    // The contact is sent as the buyer-contact tag, in the same TLV command as FNSendTag.
    request.tlv.bytes = tlv(fiscal_tag::kBuyerContact, encodeCp866(m_props.CustomerEmail));
    return send(request);
}

int WireShtrihDriver::FNCloseCheckEx() {
    // The FN close carries all sixteen payment sums and the tax system byte.
    const auto payments = sums<16>(m_props);
    if (!payments || !fitsByte(m_props.TaxType)) {
        return finish(kBadParameters);
    }
    msg::CloseReceipt close;
    close.password.value = quint32(m_props.password);
    close.sums = *payments;
    close.taxSystem = quint8(m_props.TaxType);
    close.text.text = m_props.StringforPrinting;
    QByteArray data;
    if (const int result = send(close, &data); result != 0) {
        return result;
    }
    // Cleared as soon as the device accepts the close, before its answer is parsed, so an
    // unreadable answer (-1) still leaves the receipt closed.
    m_receiptOpen = false;
    const auto closed = read<msg::ClosedReceipt>(data);
    if (!closed) {
        return finish(-1);
    }
    // The change comes back in kopecks and is turned back into Money units.
    m_props.Change = Money::fromUnits(unitsOfKopecks(closed->change.value));
    m_props.DocumentNumber = int(closed->document.value);
    return finish(0);
}

int WireShtrihDriver::Sale() {
    return classicItem(msg::kSale);
}

int WireShtrihDriver::ReturnSale() {
    return classicItem(msg::kReturnSale);
}

int WireShtrihDriver::classicItem(Code code) {
    const std::optional<quint64> price = kopecks(m_props.Price.units());
    const qint64 quantity = m_props.Quantity.units();
    // The quantity must be whole thousandths: 1.2345 is 12345 units, and 12345 % 10 = 5, so it is
    // refused.
    if (quantity <= 0 || quantity % kUnitsPerThousandth != 0 || !price ||
        !fitsByte(m_props.Department) || !fitsByte(m_props.Tax1)) {
        return finish(kBadParameters);
    }
    // Built with the sale layout; the code byte is replaced below for a return.
    msg::ClassicItem<msg::kSale> item;
    item.password.value = quint32(m_props.password);
    item.quantity.value = quint64(quantity / kUnitsPerThousandth);
    item.price.value = *price;
    item.department = quint8(m_props.Department);
    item.taxes[0] = quint8(m_props.Tax1);
    item.text.text = m_props.StringforPrinting;
    bool encoded = false;
    QByteArray body = encode(item, &encoded);
    body[0] = char(code); // 80h and 82h share the layout
    // An encoding failure passes through as encoded == false, and exchange then answers
    // kBadParameters.
    const int result = exchange(body, encoded, nullptr);
    // Only an accepted item marks the receipt as open.
    if (result == 0) {
        m_receiptOpen = true;
    }
    return result;
}

int WireShtrihDriver::CloseCheckEx() {
    const auto payments = sums<16>(m_props);
    if (!payments) {
        return finish(kBadParameters);
    }
    // When Summ5…Summ16 are all zero, the classic close with four sums is enough. For example,
    // cash in Summ1 and card in Summ2 close classically, while any sum in Summ5 needs the extended
    // close with all sixteen.
    const bool fourPayments = std::all_of(payments->begin() + 4, payments->end(),
                                          [](const msg::Kopecks& k) { return k.value == 0; });
    QByteArray data;
    int result = 0;
    if (fourPayments) {
        msg::CloseClassic close;
        close.password.value = quint32(m_props.password);
        std::copy_n(payments->begin(), 4, close.sums.begin());
        close.text.text = m_props.StringforPrinting;
        result = send(close, &data);
    } else {
        msg::CloseExtended close;
        close.password.value = quint32(m_props.password);
        close.sums = *payments;
        close.text.text = m_props.StringforPrinting;
        result = send(close, &data);
    }
    if (result != 0) {
        return result;
    }
    // As in FNCloseCheckEx, the receipt counts as closed once the device has accepted the close,
    // even if the answer then fails to parse.
    m_receiptOpen = false;
    const auto closed = read<msg::ClassicClosed>(data);
    if (!closed) {
        return finish(-1);
    }
    m_props.Change = Money::fromUnits(unitsOfKopecks(closed->change.value));
    return finish(0);
}

int WireShtrihDriver::CancelCheck() {
    const int result = passwordOnly(msg::kCancelReceipt);
    // A refused cancel leaves the receipt state as it was.
    if (result == 0) {
        m_receiptOpen = false;
    }
    return result;
}

int WireShtrihDriver::SysAdminCancelCheck() {
    // The same command: what the device allows depends on the password the caller set.
    return CancelCheck();
}

int WireShtrihDriver::ContinuePrint() {
    return passwordOnly(msg::kContinuePrint);
}

int WireShtrihDriver::RepeatDocument() {
    return passwordOnly(msg::kRepeatDocument);
}

int WireShtrihDriver::CashIncome() {
    return cash(msg::kCashIn);
}

int WireShtrihDriver::CashOutcome() {
    return cash(msg::kCashOut);
}

int WireShtrihDriver::cash(Code code) {
    // Only Summ1 is used, as the sum to put in or take out.
    const std::optional<quint64> sum = kopecks(m_props.Summ[0].units());
    if (!sum) {
        return finish(kBadParameters);
    }
    msg::Cash<msg::kCashIn> request;
    request.password.value = quint32(m_props.password);
    request.sum.value = *sum;
    bool encoded = false;
    QByteArray body = encode(request, &encoded);
    body[0] = char(code); // 50h and 51h share the layout
    // An encoding failure becomes kBadParameters in exchange.
    return exchange(body, encoded, nullptr);
}

// Correction receipt

int WireShtrihDriver::FNBeginCorrectionReceipt() {
    return passwordOnly(msg::kFnBeginCorrection);
}

int WireShtrihDriver::FNBuildCorrectionReceipt2() {
    const auto payments = sums<16>(m_props);
    // Summ13 … Summ16 have no field in the command.
    if (!payments || !fitsByte(m_props.CorrectionType) || !fitsByte(m_props.CalculationSign) ||
        !fitsByte(m_props.TaxType) ||
        !std::all_of(payments->begin() + 12, payments->end(),
                     [](const msg::Kopecks& k) { return k.value == 0; })) {
        return finish(kBadParameters);
    }
    msg::Correction request;
    request.password.value = quint32(m_props.password);
    request.correctionType = quint8(m_props.CorrectionType);
    request.calculationSign = quint8(m_props.CalculationSign);
    // Payments 1…12 fill the request, after the check above has made sure nothing is lost from
    // 13…16.
    std::copy_n(payments->begin(), 12, request.sums.begin());
    request.taxSystem = quint8(m_props.TaxType);
    QByteArray data;
    if (const int result = send(request, &data); result != 0) {
        return result;
    }
    // The answer gives the receipt and document numbers of the signed correction, which go back to
    // the caller.
    const auto signedDocument = read<msg::CorrectionSigned>(data);
    if (!signedDocument) {
        return finish(-1);
    }
    m_props.ReceiptNumber = int(signedDocument->receiptNumber.value);
    m_props.DocumentNumber = int(signedDocument->document.value);
    return finish(0);
}
