/*
 * Turns the text values of a receipt's header, goods and payment records into a QueuedReceipt.
 * Numbers are parsed, and text is cut to the queue's field sizes. Each record is read whole by a
 * ValueReader that keeps only its first bad value; the record is then judged once, and the first
 * failing record stops the conversion with its reason in *error. The goods sums are checked for
 * range and added into the receipt's totals.
 */
#include "net/receipt_values.h"

#include "common/number_format.h"
#include "exchange/receipt_goods.h"

namespace {

// Sizes of the queue's text fields.
constexpr int kNumDocSize = 30;
constexpr int kEmailTelephoneSize = 200;
constexpr int kInnSize = 15;
constexpr int kCustomerSize = 200;
constexpr int kCodeSize = 20;
constexpr int kNaimSize = 200;
constexpr int kBarcodeSize = 254;
// readPayments reads positions 1 to this count.
constexpr int kPaymentKinds = 16;

// Reads the values of one record, remembering the first one that does not fit.
class ValueReader {
public:
    // record names the record in the reason: "Товар 2" for record "Товар" and line 2.
    ValueReader(const QStringList& values, const char* record, int line = 0)
        : m_values(values)
        , m_record(record)
        , m_line(line) {}

    // Positions are 1-based: position 3 is given when the record has at least 3 values.
    bool given(int position) const { return position <= m_values.size(); }
    QString raw(int position) const { return given(position) ? m_values[position - 1] : QString(); }

    // A missing value reads as empty text; a longer one is cut to size.
    QString text(int position, int size) const { return raw(position).left(size); }

    // A bad number records the failure and yields 0, so reading goes on and the caller checks
    // error() once at the end.
    int whole(int position) {
        if (const auto value = fmt::parseInt(raw(position))) {
            return *value;
        }
        fail(position, QStringLiteral("не целое число"));
        return 0;
    }

    // Empty or missing: none.
    std::optional<int> optionalWhole(int position) {
        // Blank or whitespace-only means none. wholeIfGiven differs here: a value that is given is
        // always parsed.
        if (raw(position).trimmed().isEmpty()) {
            return std::nullopt;
        }
        return whole(position);
    }

    // Not given (the record has fewer values): empty.
    std::optional<int> wholeIfGiven(int position) {
        return given(position) ? std::optional<int>(whole(position)) : std::nullopt;
    }
    std::optional<Money> moneyIfGiven(int position) {
        return given(position) ? std::optional<Money>(money(position)) : std::nullopt;
    }

    Money money(int position) {
        if (const auto value = fmt::parseMoney(raw(position))) {
            return *value;
        }
        fail(position, QStringLiteral("не число"));
        return {};
    }

    const QString& error() const { return m_error; }

private:
    // Only the first failure is kept. Example: "Товар 2, значение 3 - не число: \"abc\"".
    void fail(int position, const QString& what) {
        if (m_error.isEmpty()) {
            const QString record =
                m_line > 0 ? QString::fromUtf8(m_record) + u' ' + QString::number(m_line)
                           : QString::fromUtf8(m_record);
            m_error =
                given(position)
                    ? QStringLiteral("%1, значение %2 - %3: \"%4\"")
                          .arg(record)
                          .arg(position)
                          .arg(what, raw(position))
                    : QStringLiteral("%1, значение %2 - нет значения").arg(record).arg(position);
        }
    }

    const QStringList& m_values;
    const char* m_record;
    int m_line;
    QString m_error;
};

// Always returns false, so "ok || fail(...)" stores the reason and yields false. The error pointer
// may be null.
bool fail(QString* error, const QString& reason) {
    if (error) {
        *error = reason;
    }
    return false;
}

bool readHead(const QStringList& values, QueuedHeadRow& h, QString* error) {
    ValueReader read(values, "Заголовок");
    h.NumPos = read.whole(1);
    h.NumDoc = read.text(2, kNumDocSize);
    h.TypeCheck = read.whole(3);
    h.EmailTelephone = read.text(4, kEmailTelephoneSize);
    // Only the exact text "1" marks an electronic receipt.
    h.eShop = read.raw(5) == u"1";
    h.cashier = read.optionalWhole(6);
    h.typeTax = read.optionalWhole(7);
    h.INN = read.text(8, kInnSize);
    h.Customer = read.text(9, kCustomerSize);
    return read.error().isEmpty() || fail(error, read.error());
}

bool readGoods(const QStringList& values, int line, QueuedGoodsRow& g, QString* error) {
    ValueReader read(values, "Товар", line);
    g.code = read.text(1, kCodeSize);
    g.Naim = read.text(2, kNaimSize);
    g.KolVo = read.money(3);
    g.Price = read.money(4);
    g.Otdel = read.wholeIfGiven(5);
    g.Nalog = read.wholeIfGiven(6);
    g.Summa_disc = read.moneyIfGiven(7);
    g.Summa = read.moneyIfGiven(8);
    g.barcode = read.text(9, kBarcodeSize);
    g.PriznakSposobaRacheta = read.wholeIfGiven(10);
    g.PriznakPredmetaRacheta = read.wholeIfGiven(11);
    return read.error().isEmpty() || fail(error, read.error());
}

bool readPayments(const QStringList& values, bool allKinds, QueuedEndRow& e, QString* error) {
    ValueReader read(values, "Оплата");
    for (int kind = 1; kind <= kPaymentKinds; ++kind) {
        // Mobile receipts read all 16 kinds, so a missing one fails with "нет значения". Other
        // origins read only the kinds given and leave the rest as the row starts them.
        if (allKinds || read.given(kind)) {
            e.Sum[static_cast<size_t>(kind - 1)] = read.money(kind);
        }
    }
    return read.error().isEmpty() || fail(error, read.error());
}

} // namespace

std::optional<QueuedReceipt> queuedReceiptFrom(const ReceiptValues& values, ReceiptOrigin origin,
                                               const QDateTime& arrival, QString* error) {
    QueuedReceipt receipt;
    if (!readHead(values.head, receipt.head, error)) {
        return std::nullopt;
    }
    // The date and time come from the arrival, not from any value in the header.
    receipt.head.DateCheck = arrival.date();
    receipt.head.TimeCheck = arrival.time();
    receipt.head.webCheck = origin == ReceiptOrigin::Web;
    receipt.head.mobileCheck = origin == ReceiptOrigin::Mobile;

    ReceiptSumsGuard sums;
    for (int i = 0; i < values.goods.size(); ++i) {
        QueuedGoodsRow goods;
        if (!readGoods(values.goods[i], i + 1, goods, error)) {
            return std::nullopt;
        }
        const Money discount = goods.Summa_disc.value_or(Money());
        // An out-of-range item refuses the whole receipt, with the item's number in the reason.
        if (!sums.add(goods.KolVo, goods.Price, discount, goods.Summa.value_or(Money()))) {
            fail(error, QStringLiteral("Товар %1 - ").arg(i + 1) + ReceiptSumsGuard::kOutOfRange);
            return std::nullopt;
        }
        // Example: items 2 × 10 and 1 × 5 with a discount of 1 give Summ_check 25 and
        // Summ_discount 1; the check total is taken before discounts.
        receipt.end.Summ_check += Money::multiply(goods.Price, goods.KolVo);
        receipt.end.Summ_discount += discount;
        receipt.goods.push_back(std::move(goods));
    }
    if (!readPayments(values.payments, origin == ReceiptOrigin::Mobile, receipt.end, error)) {
        return std::nullopt;
    }
    return receipt;
}
