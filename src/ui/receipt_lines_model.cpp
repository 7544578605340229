/*
 * Holds the receipt lines of an editable table in memory. Each Line pairs a ManualReceiptLine with
 * a VAT code that stays empty until chosen. data formats amounts and turns VAT codes into names
 * from vatPickList. setData parses and checks each edit, recomputes the amount from quantity and
 * price when either changes, and signals the changed span and changed(). Every row insert, removal
 * or reset goes through Qt's begin/end calls so views stay in step, and each emits changed() so a
 * total can be re-read.
 */
#include "ui/receipt_lines_model.h"

#include "common/number_format.h"

namespace {

// Quantity, price and amount all hold Money: they parse through moneyCell and are right-aligned.
bool isMoneyColumn(int column) {
    return column == ReceiptLinesModel::kKolVo || column == ReceiptLinesModel::kPrice ||
           column == ReceiptLinesModel::kSumma;
}

// Searches the list linearly by code, so an unknown code such as 9 shows as "9". Codes 0 and 4
// share the same name.
QString vatName(int code) {
    for (const auto& [taxCode, name] : ReceiptLinesModel::vatPickList()) {
        if (taxCode == code) {
            return name;
        }
    }
    return QString::number(code);
}

// An amount cell: the system's number format, empty meaning 0; never negative.
std::optional<Money> moneyCell(const QString& text) {
    if (text.trimmed().isEmpty()) {
        return Money();
    }
    const std::optional<Money> m = parseEnteredAmount(text);
    return m && *m >= Money() ? m : std::nullopt;
}

} // namespace

// Built once on first use. Codes run 0 to 6 in list order, so setData's range check on the list
// size is also a range check on the codes.
const QList<std::pair<int, QString>>& ReceiptLinesModel::vatPickList() {
    static const QList<std::pair<int, QString>> list = {
        {0, QStringLiteral("БЕЗ НДС")},    {1, QStringLiteral("НДС 20%")},
        {2, QStringLiteral("НДС 10%")},    {3, QStringLiteral("НДС 0%")},
        {4, QStringLiteral("БЕЗ НДС")},    {5, QStringLiteral("НДС 20/120")},
        {6, QStringLiteral("НДС 10/110")},
    };
    return list;
}

int ReceiptLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_lines.size());
}

int ReceiptLinesModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ReceiptLinesModel::data(const QModelIndex& index, int role) const {
    // Rows past the end return nothing rather than reading outside m_lines.
    if (!index.isValid() || index.row() >= m_lines.size()) {
        return {};
    }
    const Line& l = m_lines[index.row()];
    if (role == Qt::TextAlignmentRole) {
        // The code column is right-aligned like the amount columns.
        const bool number = isMoneyColumn(index.column()) || index.column() == kCode;
        return QVariant::fromValue(Qt::AlignVCenter | (number ? Qt::AlignRight : Qt::AlignLeft));
    }
    // Roles other than alignment, display and edit return nothing.
    if (role != Qt::DisplayRole && role != Qt::EditRole) {
        return {};
    }
    switch (index.column()) {
    case kCode:
        // Code 0 shows blank, which matches a blank code edit storing 0.
        return l.line.code == 0 ? QString() : QString::number(l.line.code);
    case kNaim:
        return l.line.Naim;
    case kEdIzm:
        return l.line.EdIzm;
    case kKolVo:
        return fmt::formatMoney(l.line.KolVo);
    case kPrice:
        return fmt::formatMoney(l.line.Price);
    case kTax:
        // An editor gets the numeric code. An unset cell reads as 0 here, the same value lines()
        // hands out.
        if (role == Qt::EditRole) {
            return l.tax.value_or(0);
        }
        // The display shows a blank for an unset VAT cell, so it differs from code 0's name.
        return l.tax ? vatName(*l.tax) : QString();
    case kSumma:
        return fmt::formatMoney(l.line.Summa);
    case kBarCode:
        return l.line.BarCode;
    }
    return {};
}

bool ReceiptLinesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // Only EditRole writes; every other role is refused.
    if (!index.isValid() || role != Qt::EditRole || index.row() >= m_lines.size()) {
        return false;
    }
    Line& l = m_lines[index.row()];
    const QString text = value.toString();
    int last = index.column(); // the rightmost column the edit changed
    switch (index.column()) {
    case kCode: {
        const std::optional<qint64> code =
            text.trimmed().isEmpty() ? std::optional<qint64>(0) : fmt::parseInt64(text);
        if (!code || *code < 0) {
            return false;
        }
        l.line.code = *code;
        break;
    }
    case kNaim:
        // Text is cut to the column length, so a 200-character name keeps its first 150.
        l.line.Naim = text.left(kNaimLength);
        break;
    case kEdIzm:
        l.line.EdIzm = text.left(kEdIzmLength);
        break;
    case kBarCode:
        l.line.BarCode = text.left(kBarCodeLength);
        break;
    case kTax: {
        bool ok = false;
        // The value must be a code. A name such as "НДС 20%" fails toInt and is refused.
        const int code = value.toInt(&ok);
        if (!ok || code < 0 || code >= vatPickList().size()) {
            return false;
        }
        l.tax = code;
        break;
    }
    case kKolVo:
    case kPrice:
    case kSumma: {
        const std::optional<Money> amount = moneyCell(text);
        if (!amount) {
            return false;
        }
        // Editing the amount stores it as entered and leaves quantity and price alone. The amount
        // can then differ from quantity × price until one of those is edited.
        if (index.column() == kSumma) {
            l.line.Summa = *amount;
            break;
        }
        (index.column() == kKolVo ? l.line.KolVo : l.line.Price) = *amount;
        l.line.Summa = lineAmount(l.line.KolVo, l.line.Price);
        // The change now reaches the amount column. Editing kKolVo (3) signals columns 3 to 6.
        last = kSumma;
        break;
    }
    default:
        return false;
    }
    // The signalled range runs from the edited column to last. A VAT edit signals only column 5.
    emit dataChanged(index, this->index(index.row(), last));
    emit changed();
    return true;
}

Qt::ItemFlags ReceiptLinesModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // Every valid cell is editable, the code column included.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QVariant ReceiptLinesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    if (orientation == Qt::Vertical) {
        // Rows are numbered from 1, so section 0 shows 1.
        return section + 1;
    }
    static const QStringList titles = {
        QStringLiteral("Код товара"), QStringLiteral("Наименование"), QStringLiteral("Ед.изм."),
        QStringLiteral("Кол-во"),     QStringLiteral("Цена"),         QStringLiteral("НДС"),
        QStringLiteral("Сумма"),      QStringLiteral("QR-код"),
    };
    // Sections outside the eight titles give no header text.
    return section >= 0 && section < titles.size() ? titles[section] : QVariant();
}

// Returns copies, so later edits do not reach a list already handed out.
QList<ManualReceiptLine> ReceiptLinesModel::lines() const {
    QList<ManualReceiptLine> lines;
    lines.reserve(m_lines.size());
    for (const Line& l : m_lines) {
        ManualReceiptLine line = l.line;
        // An unset VAT cell is sent as 0, a code the pick list names "БЕЗ НДС".
        line.tax = l.tax.value_or(0);
        lines.append(line);
    }
    return lines;
}

// Sums the stored amounts, so a hand-edited amount counts as entered. No lines give Money(), the
// value moneyCell uses for zero.
Money ReceiptLinesModel::total() const {
    Money total;
    for (const Line& l : m_lines) {
        total += l.line.Summa;
    }
    return total;
}

void ReceiptLinesModel::appendLine(const ManualReceiptLine& line) {
    const int row = int(m_lines.size());
    beginInsertRows(QModelIndex(), row, row);
    // New lines always start with an empty VAT cell.
    m_lines.append(Line{line, std::nullopt});
    endInsertRows();
    emit changed();
}

int ReceiptLinesModel::appendEmptyLine() {
    appendLine(ManualReceiptLine{});
    // After appendLine the new line is the last row, at size − 1.
    return int(m_lines.size()) - 1;
}

// row must be a valid index into m_lines.
bool ReceiptLinesModel::isEmptyLine(int row) const {
    const Line& l = m_lines.at(row);
    return l.line.code == 0 && l.line.Naim.isEmpty() && l.line.EdIzm.isEmpty() &&
           l.line.KolVo.isZero() && l.line.Price.isZero() && l.line.Summa.isZero() &&
           l.line.BarCode.isEmpty() && !l.tax;
}

void ReceiptLinesModel::addGoods(const GoodsRecord& goods, bool summing) {
    if (summing) {
        // Only the first line with the goods code is changed, even when several lines share it.
        for (int row = 0; row < m_lines.size(); ++row) {
            ManualReceiptLine& line = m_lines[row].line;
            if (line.code == goods.code) {
                line.KolVo += Money::fromWhole(1);
                // The amount uses goods.Price while the line's own price stays. A line at price 12
                // and quantity 2, given goods priced 10, becomes quantity 3 with amount
                // lineAmount(3, 10).
                line.Summa = lineAmount(line.KolVo, goods.Price);
                // Quantity, price and amount (columns 3 to 6) are signalled, because all of them
                // may look different.
                emit dataChanged(index(row, kKolVo), index(row, kSumma));
                emit changed();
                return;
            }
        }
    }
    ManualReceiptLine line;
    line.code = goods.code;
    line.Naim = goods.Naim.left(kNaimLength);
    line.EdIzm = goods.EdIzm.left(kEdIzmLength);
    line.BarCode = goods.BarCode.left(kBarCodeLength);
    line.KolVo = Money::fromWhole(1);
    line.Price = goods.Price;
    // The amount is set straight to the price, since the quantity is one.
    line.Summa = goods.Price;
    appendLine(line);
}

void ReceiptLinesModel::removeLine(int row) {
    // Rows out of range are ignored without a signal.
    if (row < 0 || row >= m_lines.size()) {
        return;
    }
    beginRemoveRows(QModelIndex(), row, row);
    m_lines.removeAt(row);
    endRemoveRows();
    emit changed();
}

void ReceiptLinesModel::clear() {
    // The whole model is reset, and changed() fires even when the list was already empty.
    beginResetModel();
    m_lines.clear();
    endResetModel();
    emit changed();
}
