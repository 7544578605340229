#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariant>
#include <map>
#include <tuple>

// The device tables of an emulated Shtrih-M registrar that the system uses: 2 operators
// (passwords and names), 6 VAT rates, 17 regional settings (row 1 field 7: receipts without
// paper), 18 fiscal storage (identity and registration data).
namespace shtrih_emu {

struct ShtrihFieldDef {
    int table;
    int field;
    bool text;
    int size; // bytes of an integer field, characters of a text field
    qint64 min;
    qint64 max;
    const char* name;
};

struct ShtrihTableDef {
    int number;
    int rows;
    const char* name;
};

namespace table {
constexpr int kOperators = 2;
constexpr int kTaxRates = 6;
constexpr int kRegional = 17;
constexpr int kFiscalStorage = 18;
constexpr int kSysAdminRow = 30;
constexpr int kAdminRow = 29;
} // namespace table

class ShtrihTables {
public:
    static const ShtrihTableDef* tableDef(int table);
    static const ShtrihFieldDef* fieldDef(int table, int field);
    static QList<int> tableNumbers();

    // The tables of a new device; its serial number and INN are derived from the logical
    // device number so that two emulated devices differ.
    static ShtrihTables defaults(int ld);

    // Stored values over the defaults of `ld`, so a state file from an older build still
    // has every field.
    static ShtrihTables fromJson(const QJsonObject& json, int ld);
    QJsonObject toJson() const;
    // One table as rows of {"row": r, "<field name>": value}, for the tool's status.
    QJsonObject describe(int table) const;

    // Reads and writes check the table, row and field and return a result code (51 for a
    // bad address or value). A text longer than its field is cut, as the device does.
    int read(int table, int row, int field, QVariant* value) const;
    int write(int table, int row, int field, const QVariant& value);

    qint64 integer(int table, int row, int field) const;
    QString text(int table, int row, int field) const;

    int operatorPassword(int row) const { return int(integer(table::kOperators, row, 1)); }
    // The operator row whose password this is (the system administrator first), 0 if none.
    int operatorFor(int password) const;
    bool isSysAdmin(int password) const {
        return password == operatorPassword(table::kSysAdminRow);
    }
    bool isAdmin(int password) const {
        return isSysAdmin(password) || password == operatorPassword(table::kAdminRow);
    }
    bool electronicOnly() const { return integer(table::kRegional, 1, 7) == 1; }
    QString serialNumber() const { return text(table::kFiscalStorage, 1, 1); }
    QString inn() const { return text(table::kFiscalStorage, 1, 2); }
    int taxSystems() const { return int(integer(table::kFiscalStorage, 1, 5)); }

    bool operator==(const ShtrihTables&) const = default;

private:
    using Key = std::tuple<int, int, int>;
    std::map<Key, QVariant> m_values;
};

} // namespace shtrih_emu
