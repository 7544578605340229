/*
 * Parses an order file, already split into a head grid and a goods grid, into a CloudOrder and its
 * CloudOrderLine list ready for storing in the cloud. OrderLineReader reads one grid row by field
 * number: it trims text, checks lengths, parses numbers and keeps only the first failure as a
 * message naming the line and its file line. readOrderFile reads the head and refuses on a missing
 * date or any head field error. It then reads each goods row and refuses at the first bad line, or
 * when the running receipt sums leave the allowed range. result.order is set only when nothing was
 * refused.
 */
#include "cloud/order_file.h"

#include "common/number_format.h"
#include "exchange/receipt_goods.h"

namespace {

// Used as date_doc when the date text is present but does not parse.
const QDate kZeroDate(1899, 12, 30);

struct OrderColumn {
    int field; // numbered from 1 with the tag as field 1
    const char* name;
    int maxLength; // 0: no text column
};

// Reads one line of a table, remembering the first field that fails.
class OrderLineReader {
public:
    // row is 0-based in the grid; messages show it plus one.
    OrderLineReader(const WorkGrid& grid, int row, QString lineName)
        : m_grid(grid)
        , m_row(row)
        , m_lineName(std::move(lineName)) {}

    // Fields count from 1 and grid columns from 0, hence field - 1.
    QString asWritten(int field) const { return m_grid.cell(field - 1, m_row); }

    // An over-long value is still returned and only recorded in the error; the caller checks
    // error() once after reading all fields.
    QString text(const OrderColumn& column, bool trim = true) {
        const QString value = trim ? asWritten(column.field).trimmed() : asWritten(column.field);
        if (value.size() > column.maxLength) {
            fail(column, QStringLiteral("длиннее %1 символов").arg(column.maxLength), value);
        }
        return value;
    }

    // Empty text is nullopt (not given), not zero. A non-number is recorded as the error and also
    // returns nullopt.
    std::optional<Money> money(const OrderColumn& column) {
        const QString value = asWritten(column.field).trimmed();
        if (value.isEmpty()) {
            return std::nullopt;
        }
        const auto parsed = fmt::parseMoney(value);
        if (!parsed) {
            fail(column, QStringLiteral("не число"), value);
        }
        return parsed;
    }

    // Same pattern as money, for 64-bit whole numbers.
    std::optional<qint64> whole64(const OrderColumn& column) {
        const QString value = asWritten(column.field).trimmed();
        if (value.isEmpty()) {
            return std::nullopt;
        }
        const auto parsed = fmt::parseInt64(value);
        if (!parsed) {
            fail(column, QStringLiteral("не целое число"), value);
        }
        return parsed;
    }

    std::optional<int> whole(const OrderColumn& column) {
        const QString value = asWritten(column.field).trimmed();
        if (value.isEmpty()) {
            return std::nullopt;
        }
        const auto parsed = fmt::parseInt(value);
        if (!parsed) {
            fail(column, QStringLiteral("не целое число"), value);
        }
        return parsed;
    }

    // For faults of the line as a whole. Like fail, it keeps only the first message, so a field
    // error found earlier wins.
    void failLine(const QString& what) {
        if (m_error.isEmpty()) {
            m_error = prefix() + QStringLiteral(": ") + what;
        }
    }

    const QString& error() const { return m_error; }

private:
    QString prefix() const {
        return QStringLiteral("Ошибка формата заказа. %1 (строка файла %2)")
            .arg(m_lineName, QString::number(m_row + 1));
    }

    // Later failures are dropped, so the message names the earliest failing field in the order the
    // caller reads them.
    void fail(const OrderColumn& column, const QString& what, const QString& value) {
        if (m_error.isEmpty()) {
            m_error = prefix() + QStringLiteral(": поле %1 (%2) - %3: \"%4\"")
                                     .arg(QString::number(column.field),
                                          QString::fromUtf8(column.name), what, value);
        }
    }

    const WorkGrid& m_grid;
    int m_row;
    QString m_lineName;
    QString m_error;
};

// Head fields; the lengths are those of the orders_head columns.
constexpr OrderColumn kNumDoc{3, "номер заказа", 11};
constexpr OrderColumn kInnClient{5, "ИНН клиента", 12};
constexpr OrderColumn kNaimClient{6, "клиент", 100};
constexpr OrderColumn kNaimPoluch{7, "получатель", 100};
constexpr OrderColumn kNumPhone{8, "телефон клиента", 0};
constexpr OrderColumn kEmail{9, "e-mail", 100};
constexpr OrderColumn kAdress{10, "адрес", 200};
constexpr OrderColumn kCourierPhone{11, "телефон курьера", 0};
constexpr OrderColumn kSumma{12, "сумма заказа", 0};
constexpr OrderColumn kInfo{14, "комментарий", 250};

// Goods fields, lengths of the orders_tovar columns.
constexpr OrderColumn kCode{2, "код", 20};
constexpr OrderColumn kNaim{3, "наименование", 200};
constexpr OrderColumn kKolvo{4, "количество", 0};
constexpr OrderColumn kPrice{5, "цена", 0};
constexpr OrderColumn kNalog{6, "налог", 0};
constexpr OrderColumn kDiscount{7, "скидка", 0};
constexpr OrderColumn kLineSum{8, "сумма", 0};

} // namespace

OrderFileContent readOrderFile(const WorkTables& tables, int goodsCount, const QString& numDog,
                               const std::function<void(const QString&)>& log) {
    OrderFileContent result;
    OrderLineReader head(tables.headGrid, 0, QStringLiteral("Заголовок"));
    CloudOrder order;

    // A missing or non-numeric register number is only logged, not refused; num_pos becomes 0.
    const auto numPos = fmt::parseInt(head.asWritten(2));
    if (!numPos) {
        log(QStringLiteral("Ошибка формата заказа. Не определяется номер кассы"));
    }
    order.num_pos = numPos.value_or(0);

    const QString dateText = head.asWritten(4);
    // An empty date refuses the file. A date that is present but unreadable is only logged and
    // replaced by kZeroDate.
    if (dateText.isEmpty()) {
        log(QStringLiteral("Ошибка формата заказа. Не определяется дата документа"));
        result.refusal = QStringLiteral("Ошибка формата заказа. Не определяется дата документа");
        return result;
    }
    order.date_doc = fmt::parseDate(dateText);
    if (!order.date_doc.isValid()) {
        log(QStringLiteral("Ошибка формата заказа. Не определяется дата документа"));
        order.date_doc = kZeroDate;
    }

    // num_doc is checked and kept untrimmed, so padding counts toward its 11 characters and can
    // refuse the file.
    order.num_doc = head.text(kNumDoc, /*trim=*/false);
    order.inn_client = head.text(kInnClient);
    order.naim_client = head.text(kNaimClient);
    order.naim_poluch = head.text(kNaimPoluch);
    order.num_phone = head.whole64(kNumPhone);
    order.email = head.text(kEmail);
    order.adress = head.text(kAdress);
    order.courier_num_phone = head.whole64(kCourierPhone);
    order.summa = head.money(kSumma);
    // OrderPays is set only by exactly "1"; any other text, empty included, leaves it false.
    order.OrderPays = head.asWritten(13).trimmed() == QLatin1String("1");
    order.info = head.text(kInfo);
    // The account comes from the caller, not the file, and the state fields start cleared.
    order.num_dog = numDog;
    order.success = false;
    order.CancelOrder = false;
    order.courier_id = 0;
    order.isReturn = false;
    // All head fields are read before this check, so the refusal names the first one that failed.
    if (!head.error().isEmpty()) {
        result.refusal = head.error();
        log(result.refusal);
        return result;
    }

    // The order is printed as a receipt later: its totals must fit the currency fields then.
    ReceiptSumsGuard sums;
    // Goods rows are read from 1 up to goodsCount, with the head at row 0.
    for (int row = 1; row <= goodsCount; ++row) {
        OrderLineReader line(tables.goodsGrid, row, QStringLiteral("Товар %1").arg(row));
        // The goods lines must follow the head line directly: another line among them would
        // drop a goods line and store an empty one in its place.
        if (!line.asWritten(1).startsWith(QLatin1String("goods"))) {
            // The fault is recorded but the fields are still read; error() is checked once below.
            line.failLine(QStringLiteral("не строка товара"));
        }
        CloudOrderLine goods;
        goods.code = line.text(kCode);
        goods.naim = line.text(kNaim);
        goods.Kolvo = line.money(kKolvo);
        goods.price = line.money(kPrice);
        goods.nalog = line.whole(kNalog);
        goods.summ_discount = line.money(kDiscount);
        goods.summa = line.money(kLineSum);
        // Missing amounts count as zero here. A false from add refuses the line with the range
        // message.
        if (!sums.add(goods.Kolvo.value_or(Money()), goods.price.value_or(Money()),
                      goods.summ_discount.value_or(Money()), goods.summa.value_or(Money()))) {
            line.failLine(QStringLiteral("суммы заказа вне допустимого диапазона"));
        }
        // One bad line refuses the whole file. Goods already pushed stay in result.goods, but
        // result.order is not set.
        if (!line.error().isEmpty()) {
            result.refusal = line.error();
            log(result.refusal);
            return result;
        }
        result.goods.push_back(goods);
    }
    // order is assigned only here, after every goods line has passed.
    result.order = order;
    return result;
}
