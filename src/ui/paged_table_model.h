#pragma once

#include <QAbstractTableModel>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>
#include <map>
#include <vector>

// A read-only grid over a table of any size: it reads the keys of the matching rows (one
// integer each), and the rows themselves a page at a time when the view first shows them, so a
// history of 100 000 receipts opens at once and the scroll bar is exact from the start.
// refresh() first asks how many rows there are and the highest key (keys only ever grow), so
// nothing is read again while nothing changed and only new keys are read when rows were only
// added; otherwise it reads the keys again. The view is told only which rows came and went, so
// the selection and the scroll position survive a receipt being stored or a queued one printed.
//
// GUI thread only, on the GUI thread's read-only connection.
class PagedTableModel : public QAbstractTableModel {
public:
    enum class Kind { Text, Number, Money, Date, Time, Flag };
    struct Column {
        QString title;
        QString expression; // SQL over the source, e.g. h."NumPos" or t."Naim"
        Kind kind = Kind::Text;
    };

    static constexpr int kPageRows = 256;

    // source: what follows FROM (a table with its joins); key: its integer key (e.g. h."nn"),
    // which also orders the rows. keySource: the part of source that decides which rows there
    // are (the table without its lookups), read for the keys alone; empty: source.
    PagedTableModel(QSqlDatabase db, QString source, QString key, std::vector<Column> columns,
                    QObject* parent = nullptr, QString keySource = {});

    // Rows that meet condition (SQL with named values, e.g. h."NumPos" = :pos); empty: all.
    // Reloads at once.
    void setCondition(const QString& condition, const QVariantMap& values = {});
    // Reads the keys again; the pages shown are read again when next needed.
    void refresh();

    qint64 keyAt(int row) const;
    // The value of column at row as stored (money as ten-thousandths, dates as text).
    QVariant rawValue(int row, int column) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    using Row = std::vector<QVariant>;

    // Keys above after (all with 0), in order.
    std::vector<qint64> readKeys(qint64 after = 0) const;
    // How many rows match and the highest key: keys are never reused, so while both stay the
    // same no row came or went.
    std::pair<qint64, qint64> countAndLastKey() const;
    const Row* rowAt(int row) const;
    void loadPage(int page) const;
    QString where() const;
    void bindCondition(class QSqlQuery& query) const;

    QSqlDatabase m_db;
    QString m_source;
    QString m_keySource;
    QString m_key;
    std::vector<Column> m_columns;
    QString m_condition;
    QVariantMap m_values;
    std::vector<qint64> m_keys;
    mutable std::map<int, std::vector<Row>> m_pages; // bounded: see loadPage
};
