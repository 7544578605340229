#pragma once

#include <QAbstractTableModel>
#include <functional>
#include <vector>

// A grid over a short list of typed records (registrars, cashiers, goods) read whole from the
// windows' read-only connection. An edit shows at once and hands the edited copy to onEdit,
// whose engine job stores it; the list is read again when the job reports back, so the grid
// ends up showing what is stored (a refused or failed edit shows the stored value again).
//
// GUI thread only.
template <class Record> class RecordTableModel : public QAbstractTableModel {
public:
    struct Column {
        QString title;
        std::function<QVariant(const Record&)> show;            // the text, or a flag as bool
        std::function<bool(Record&, const QVariant&)> set = {}; // empty: not editable
        bool flag = false;                                      // a check box
    };

    RecordTableModel(std::vector<Column> columns, std::function<std::vector<Record>()> load,
                     QObject* parent = nullptr)
        : QAbstractTableModel(parent)
        , m_columns(std::move(columns))
        , m_load(std::move(load)) {
        m_rows = m_load();
    }

    std::function<void(int row, const Record& before, const Record& after)> onEdit;

    void reload() {
        std::vector<Record> rows = m_load();
        if (rows.size() == m_rows.size()) {
            m_rows = std::move(rows);
            if (!m_rows.empty()) {
                emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
            }
            return;
        }
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
    }

    const std::vector<Record>& rows() const { return m_rows; }
    const Record* at(int row) const {
        return row >= 0 && row < int(m_rows.size()) ? &m_rows[size_t(row)] : nullptr;
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_rows.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : int(m_columns.size());
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        Qt::ItemFlags f = QAbstractTableModel::flags(index);
        const Column& c = m_columns[size_t(index.column())];
        if (c.set) {
            f |= c.flag ? Qt::ItemIsUserCheckable : Qt::ItemIsEditable;
        }
        return f;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid()) {
            return {};
        }
        const Column& c = m_columns[size_t(index.column())];
        const Record& r = m_rows[size_t(index.row())];
        if (c.flag) {
            return role == Qt::CheckStateRole
                       ? QVariant(c.show(r).toBool() ? Qt::Checked : Qt::Unchecked)
                       : QVariant();
        }
        return role == Qt::DisplayRole || role == Qt::EditRole ? c.show(r) : QVariant();
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (!index.isValid()) {
            return false;
        }
        const Column& c = m_columns[size_t(index.column())];
        if (!c.set || (c.flag ? role != Qt::CheckStateRole : role != Qt::EditRole)) {
            return false;
        }
        const Record& before = m_rows[size_t(index.row())];
        Record after = before;
        const QVariant v = c.flag ? QVariant(value.toInt() == int(Qt::Checked)) : value;
        if (!c.set(after, v)) {
            return false;
        }
        // Shown at once, so a second edit of the row builds on this one; the reply of the
        // store shows what was really stored.
        const Record previous = before;
        m_rows[size_t(index.row())] = after;
        emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
        if (onEdit) {
            onEdit(index.row(), previous, after);
        }
        return true;
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole) {
            return {};
        }
        if (orientation == Qt::Horizontal) {
            return m_columns[size_t(section)].title;
        }
        return section + 1;
    }

private:
    std::vector<Column> m_columns;
    std::function<std::vector<Record>()> m_load;
    std::vector<Record> m_rows;
};
