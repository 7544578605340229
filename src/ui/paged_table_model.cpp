/*
 * Keeps the sorted keys of the matching rows in m_keys and caches row data in m_pages, keyed by
 * page index. rowAt() loads a missing page through loadPage(), which selects the rows whose keys
 * lie between the page's first and last key. refresh() compares the count and the highest key with
 * what it holds. When keys were only added it appends them; otherwise it reads all keys again and
 * either applies the difference as runs of removed and inserted rows or resets the model past
 * kMaxSteps. All queries share the condition and its values through where() and bindCondition().
 */
#include "ui/paged_table_model.h"

#include "common/money.h"
#include "common/number_format.h"

#include <QSqlQuery>
#include <algorithm>

namespace {

// Pages kept at most: a grid shows a few; scrolling far drops the others.
constexpr size_t kMaxPages = 64;
// Beyond this many rows come and gone the view is simply reset.
constexpr size_t kMaxSteps = 2000;

} // namespace

PagedTableModel::PagedTableModel(QSqlDatabase db, QString source, QString key,
                                 std::vector<Column> columns, QObject* parent, QString keySource)
    : QAbstractTableModel(parent)
    , m_db(std::move(db))
    , m_source(std::move(source))
    , m_keySource(keySource.isEmpty() ? m_source : std::move(keySource))
    , m_key(std::move(key))
    , m_columns(std::move(columns)) {
    // The keys are read at construction, so rowCount() is exact before any page is loaded.
    m_keys = readKeys();
}

void PagedTableModel::setCondition(const QString& condition, const QVariantMap& values) {
    // The pages are dropped because they were read under the old condition.
    beginResetModel();
    m_condition = condition;
    m_values = values;
    m_pages.clear();
    m_keys = readKeys();
    endResetModel();
}

QString PagedTableModel::where() const {
    // The parentheses keep an OR inside the condition from binding with the "AND key ..." that
    // readKeys() and loadPage() append.
    return m_condition.isEmpty() ? QString() : QStringLiteral(" WHERE (") + m_condition + u')';
}

void PagedTableModel::bindCondition(QSqlQuery& query) const {
    for (auto it = m_values.cbegin(); it != m_values.cend(); ++it) {
        query.bindValue(it.key(), it.value());
    }
}

// A failure gives {-1, -1}, which refresh() treats as unreadable. With no matching rows MAX is
// NULL, which reads as 0, so the result is {0, 0}.
std::pair<qint64, qint64> PagedTableModel::countAndLastKey() const {
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT COUNT(*), MAX(") + m_key + QStringLiteral(") FROM ") +
                  m_keySource + where());
    bindCondition(query);
    if (!query.exec() || !query.next()) {
        return {-1, -1};
    }
    return {query.value(0).toLongLong(), query.value(1).toLongLong()};
}

// The default of 0 reads every key above 0. A failed query returns an empty list, and refresh()
// must tell that apart from an empty table by the count.
std::vector<qint64> PagedTableModel::readKeys(qint64 after) const {
    std::vector<qint64> keys;
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    const QString above = m_key + QStringLiteral(" > :keysAfter");
    query.prepare(QStringLiteral("SELECT ") + m_key + QStringLiteral(" FROM ") + m_keySource +
                  (m_condition.isEmpty() ? QStringLiteral(" WHERE ") + above
                                         : where() + QStringLiteral(" AND ") + above) +
                  QStringLiteral(" ORDER BY ") + m_key);
    bindCondition(query);
    query.bindValue(QStringLiteral(":keysAfter"), after);
    if (!query.exec()) {
        return keys;
    }
    while (query.next()) {
        keys.push_back(query.value(0).toLongLong());
    }
    return keys;
}

void PagedTableModel::refresh() {
    const auto [count, lastKey] = countAndLastKey();
    // 0 for an empty model matches readKeys()'s default, so the append path below reads every key.
    const qint64 oldLast = m_keys.empty() ? 0 : m_keys.back();
    if (count < 0) {
        return; // not readable now: the rows shown stay until the next change
    }
    // The same count and the same highest key mean no row came or went. With count 0, lastKey is 0
    // as well.
    if (count == qint64(m_keys.size()) && (count == 0 || lastKey == oldLast)) {
        return;
    }
    // Example: 300 keys ending at 900, then count 305 with a highest key of 910. Reading the keys
    // above 900 gives 5, and 300 + 5 = 305, so rows 300..304 are appended. Page 1 held only rows
    // 256..299, so it is dropped and read again at full length. If the sum does not match, rows
    // were also removed, and the full reread below runs.
    if (lastKey > oldLast) {
        std::vector<qint64> added = readKeys(oldLast);
        if (qint64(m_keys.size() + added.size()) == count) {
            const int first = int(m_keys.size());
            m_pages.erase(first / kPageRows); // the last page was read shorter
            beginInsertRows({}, first, first + int(added.size()) - 1);
            m_keys.insert(m_keys.end(), added.begin(), added.end());
            endInsertRows();
            return;
        }
    }
    std::vector<qint64> fresh = readKeys();
    // An empty list while the count says rows exist means the read failed, so the rows shown are
    // kept.
    if (fresh.empty() && count > 0) {
        return; // the keys could not be read
    }
    // Row indexes shift below, so no cached page still matches its rows.
    m_pages.clear();
    // Walk both sorted lists: rows gone are removed, rows new inserted, in runs.
    size_t steps = 0;
    {
        // A first merge of the two sorted lists only counts the differences: each key found in
        // just one of the lists is one step.
        size_t i = 0;
        size_t j = 0;
        while (i < m_keys.size() || j < fresh.size()) {
            if (j < fresh.size() && i < m_keys.size() && m_keys[i] == fresh[j]) {
                ++i;
                ++j;
            } else {
                ++steps;
                if (i < m_keys.size() && (j >= fresh.size() || m_keys[i] < fresh[j])) {
                    ++i;
                } else {
                    ++j;
                }
            }
        }
    }
    // Past 2000 differences, single notifications would cost more than a reset.
    if (steps > kMaxSteps) {
        beginResetModel();
        m_keys = std::move(fresh);
        endResetModel();
        return;
    }
    int row = 0;
    size_t j = 0;
    // The second merge changes m_keys as it goes, so each begin/end call uses row numbers of the
    // model's current state. Example: old [1,2,3,5] and fresh [1,4,5]. Keys 2 and 3 are below 4,
    // so rows 1..2 are removed, giving [1,5]. Then 4 is below 5 and is inserted at row 1.
    while (row < int(m_keys.size()) || j < fresh.size()) {
        if (row < int(m_keys.size()) && j < fresh.size() && m_keys[size_t(row)] == fresh[j]) {
            ++row;
            ++j;
        } else if (row < int(m_keys.size()) &&
                   (j >= fresh.size() || m_keys[size_t(row)] < fresh[j])) {
            // A removal run extends while the next old key is below the current fresh key, or to
            // the end once the fresh list is used up.
            int last = row;
            while (last + 1 < int(m_keys.size()) &&
                   (j >= fresh.size() || m_keys[size_t(last + 1)] < fresh[j])) {
                ++last;
            }
            beginRemoveRows({}, row, last);
            m_keys.erase(m_keys.begin() + row, m_keys.begin() + last + 1);
            endRemoveRows();
        } else {
            // An insertion run takes the fresh keys below the current old key, or all remaining
            // ones once the old list is used up. row then steps past the inserted keys so they are
            // not compared again.
            size_t end = j;
            while (end < fresh.size() &&
                   (row >= int(m_keys.size()) || fresh[end] < m_keys[size_t(row)])) {
                ++end;
            }
            beginInsertRows({}, row, row + int(end - j) - 1);
            m_keys.insert(m_keys.begin() + row, fresh.begin() + qsizetype(j),
                          fresh.begin() + qsizetype(end));
            endInsertRows();
            row += int(end - j);
            j = end;
        }
    }
    if (!m_keys.empty()) {
        // The pages were dropped: a view reads again what it shows.
        emit dataChanged(index(0, 0), index(int(m_keys.size()) - 1, columnCount() - 1));
    }
}

qint64 PagedTableModel::keyAt(int row) const {
    // Out of range gives 0.
    return row >= 0 && row < int(m_keys.size()) ? m_keys[size_t(row)] : 0;
}

// Once 64 pages (16 384 rows) are cached, all of them are dropped at once rather than one by one.
// A Row pointer from rowAt() is therefore good only until the next page load. Precondition: the
// page holds at least one row, which rowAt() ensures.
void PagedTableModel::loadPage(int page) const {
    if (m_pages.size() >= kMaxPages) {
        m_pages.clear();
    }
    const size_t first = size_t(page) * kPageRows;
    // The last page may be short: with 300 keys, page 1 spans rows 256..299.
    const size_t last = std::min(m_keys.size(), first + kPageRows) - 1;
    QStringList expressions;
    for (const Column& column : m_columns) {
        expressions << column.expression;
    }
    QSqlQuery query(m_db);
    query.setForwardOnly(true);
    const QString range = m_key + QStringLiteral(" BETWEEN :pageFirst AND :pageLast");
    // The key comes first, so column c is read from value c + 1.
    query.prepare(QStringLiteral("SELECT ") + m_key + u',' + expressions.join(u',') +
                  QStringLiteral(" FROM ") + m_source +
                  (m_condition.isEmpty() ? QStringLiteral(" WHERE ") + range
                                         : where() + QStringLiteral(" AND ") + range) +
                  QStringLiteral(" ORDER BY ") + m_key);
    bindCondition(query);
    query.bindValue(QStringLiteral(":pageFirst"), m_keys[first]);
    query.bindValue(QStringLiteral(":pageLast"), m_keys[last]);
    // Each row starts empty, and a row left empty reads as missing through rowAt().
    std::vector<Row> rows(last - first + 1);
    if (query.exec()) {
        size_t at = first;
        while (query.next()) {
            const qint64 key = query.value(0).toLongLong();
            // The results and the keys are both ascending. Keys with no result stay blank, and a
            // result whose key is not in m_keys is skipped, because m_keys[at] is then larger than
            // it.
            while (at <= last && m_keys[at] < key) {
                ++at; // a row gone since the keys were read stays blank
            }
            if (at > last) {
                break;
            }
            if (m_keys[at] == key) {
                Row& row = rows[at - first];
                row.reserve(m_columns.size());
                for (int c = 0; c < int(m_columns.size()); ++c) {
                    row.push_back(query.value(c + 1));
                }
                ++at;
            }
        }
    }
    // Stored even when the query failed, so the page stays blank until a refresh or until the
    // cache is dropped.
    m_pages[page] = std::move(rows);
}

const PagedTableModel::Row* PagedTableModel::rowAt(int row) const {
    if (row < 0 || row >= int(m_keys.size())) {
        return nullptr;
    }
    const int page = row / kPageRows;
    auto it = m_pages.find(page);
    if (it == m_pages.end()) {
        loadPage(page);
        it = m_pages.find(page);
    }
    const Row& r = it->second[size_t(row % kPageRows)];
    // A blank row gives null, so rawValue() returns an invalid QVariant and the cell shows
    // nothing.
    return r.empty() ? nullptr : &r;
}

QVariant PagedTableModel::rawValue(int row, int column) const {
    const Row* r = rowAt(row);
    return r && column >= 0 && column < int(r->size()) ? (*r)[size_t(column)] : QVariant();
}

int PagedTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_keys.size());
}

int PagedTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_columns.size());
}

QVariant PagedTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) {
        return {};
    }
    // The column's kind decides both the alignment and the formatting.
    const Kind kind = m_columns[size_t(index.column())].kind;
    if (role == Qt::TextAlignmentRole) {
        return kind == Kind::Number || kind == Kind::Money
                   ? QVariant(Qt::AlignRight | Qt::AlignVCenter)
                   : QVariant();
    }
    if (role != Qt::DisplayRole && role != Qt::CheckStateRole) {
        return {};
    }
    const QVariant value = rawValue(index.row(), index.column());
    // Flag columns show a check box and no text. A nonzero value is checked; a missing row reads
    // as 0 and shows unchecked.
    if (kind == Kind::Flag) {
        if (role != Qt::CheckStateRole) {
            return {};
        }
        return value.toInt() != 0 ? Qt::Checked : Qt::Unchecked;
    }
    // A NULL value shows an empty cell.
    if (role != Qt::DisplayRole || value.isNull()) {
        return {};
    }
    switch (kind) {
    case Kind::Money:
        // Money is stored as integer units and Dates as storage text. Text and Time columns fall
        // to the default branch and show the value as text.
        return fmt::formatMoney(Money::fromUnits(value.toLongLong()));
    case Kind::Date:
        return fmt::formatDate(fmt::parseStorageDate(value.toString()));
    case Kind::Number:
        return QString::number(value.toLongLong());
    default:
        return value.toString();
    }
}

QVariant PagedTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) {
        return {};
    }
    if (orientation == Qt::Horizontal) {
        return section >= 0 && section < int(m_columns.size()) ? m_columns[size_t(section)].title
                                                               : QVariant();
    }
    // The row headers are 1-based row numbers.
    return section + 1;
}
