/*
 * Holds the fixed catalogue of the four emulated device tables and their fields, plus each
 * device's values in a map keyed by (table, row, field). defaults seeds every key a new device
 * has. fromJson overlays stored values onto those defaults, so only keys that defaults creates are
 * ever loaded. toJson nests the values as table → row → field objects with decimal-string keys.
 * read and write check the address against the catalogue before touching the map, while integer
 * and text look the key up directly and give 0 or an empty string when it is absent.
 */
#include "fiscal/emulator/shtrih_tables.h"

#include <QJsonArray>
#include <array>

namespace shtrih_emu {

namespace {

// Each entry is the table number, its row count and its display name. The row count is the bound
// read and write enforce, so table 2 accepts rows 1–30, which covers kAdminRow 29 and kSysAdminRow
// 30. tableDef scans in order, so a duplicated table number would resolve to its first entry.
constexpr std::array kTables = {
    ShtrihTableDef{table::kOperators, 30, "Пароли кассиров и администраторов"},
    ShtrihTableDef{table::kTaxRates, 9, "Налоговые ставки"},
    ShtrihTableDef{table::kRegional, 1, "Региональные настройки"},
    ShtrihTableDef{table::kFiscalStorage, 1, "Фискальный накопитель"},
};

// Largest value the operator password field accepts, which is eight decimal digits.
constexpr qint64 kMaxPassword = 99999999;

// Each entry is table, field, text flag, size, min, max and name. For integer fields, size is the
// byte count and min/max are enforced by write. Text fields carry 0/0 limits and are only cut to
// size characters. fieldDef matches on (table, field) alone, so one definition applies to every
// row of its table.
constexpr std::array kFields = {
    ShtrihFieldDef{2, 1, false, 4, 0, kMaxPassword, "Пароль"},
    ShtrihFieldDef{2, 2, true, 21, 0, 0, "Имя"},
    ShtrihFieldDef{6, 1, false, 2, 0, 9999, "Ставка"},
    ShtrihFieldDef{6, 2, true, 64, 0, 0, "Название налога"},
    ShtrihFieldDef{17, 1, false, 1, 0, 255, "Формат фискальных документов"},
    ShtrihFieldDef{17, 2, false, 1, 0, 1, "Печать реквизитов пользователя"},
    ShtrihFieldDef{17, 3, false, 1, 0, 1, "Печать ИНН кассира"},
    ShtrihFieldDef{17, 4, false, 1, 0, 1, "Печать признака расчёта"},
    ShtrihFieldDef{17, 5, false, 1, 0, 1, "Печать налогов"},
    ShtrihFieldDef{17, 6, false, 1, 0, 1, "Печать QR-кода"},
    ShtrihFieldDef{17, 7, false, 1, 0, 255, "Не печатать документ"},
    ShtrihFieldDef{18, 1, true, 20, 0, 0, "Заводской номер ККТ"},
    ShtrihFieldDef{18, 2, true, 12, 0, 0, "ИНН"},
    ShtrihFieldDef{18, 3, true, 20, 0, 0, "Регистрационный номер ККТ"},
    ShtrihFieldDef{18, 4, true, 16, 0, 0, "Заводской номер ФН"},
    ShtrihFieldDef{18, 5, false, 1, 0, 63, "Системы налогообложения"},
    ShtrihFieldDef{18, 6, false, 1, 0, 255, "Режим работы"},
    ShtrihFieldDef{18, 7, true, 256, 0, 0, "Пользователь"},
    ShtrihFieldDef{18, 8, true, 64, 0, 0, "Кассир"},
    ShtrihFieldDef{18, 9, true, 256, 0, 0, "Адрес расчётов"},
    ShtrihFieldDef{18, 10, true, 64, 0, 0, "Наименование ОФД"},
    ShtrihFieldDef{18, 11, true, 12, 0, 0, "ИНН ОФД"},
    ShtrihFieldDef{18, 12, true, 64, 0, 0, "Адрес сайта ФНС"},
    ShtrihFieldDef{18, 13, true, 64, 0, 0, "Адрес сайта проверки чека"},
    ShtrihFieldDef{18, 14, true, 64, 0, 0, "Место расчётов"},
    ShtrihFieldDef{18, 15, true, 64, 0, 0, "Адрес электронной почты отправителя"},
};

// One default row of table 6. defaults writes array entry i into row i+1, so the order of
// kTaxRates fixes which row holds which rate.
struct TaxRate {
    int rate; // hundredths of a percent
    const char* name;
};

// Nine entries, matching the nine rows declared for table 6. For example, entry 0 (2000, 20.00%)
// becomes row 1.
constexpr std::array kTaxRates = {
    TaxRate{2000, "НДС 20%"}, TaxRate{1000, "НДС 10%"},    TaxRate{0, "НДС 0%"},
    TaxRate{0, "БЕЗ НДС"},    TaxRate{2000, "НДС 20/120"}, TaxRate{1000, "НДС 10/110"},
    TaxRate{500, "НДС 5%"},   TaxRate{700, "НДС 7%"},      TaxRate{2200, "НДС 22%"},
};

// Default operator name for a row of table 2. Rows 30 and 29 get the two administrator names and
// every other row gets a numbered cashier name, e.g. row 3 → "КАССИР 3".
QString operatorName(int row) {
    if (row == table::kSysAdminRow)
        return QStringLiteral("СИСТ. АДМИН.");
    if (row == table::kAdminRow)
        return QStringLiteral("АДМИНИСТРАТОР");
    return QStringLiteral("КАССИР %1").arg(row);
}

// JSON keys are plain decimal numbers, so table 18 row 1 field 4 is stored at
// json["18"]["1"]["4"].
QString keyText(int number) {
    return QString::number(number);
}

} // namespace

// Linear scan over the static array. The returned pointer stays valid for the whole program; an
// unknown table gives nullptr.
const ShtrihTableDef* ShtrihTables::tableDef(int table) {
    for (const ShtrihTableDef& def : kTables) {
        if (def.number == table)
            return &def;
    }
    return nullptr;
}

const ShtrihFieldDef* ShtrihTables::fieldDef(int table, int field) {
    for (const ShtrihFieldDef& def : kFields) {
        if (def.table == table && def.field == field)
            return &def;
    }
    return nullptr;
}

// Table numbers in kTables order: 2, 6, 17, 18.
QList<int> ShtrihTables::tableNumbers() {
    QList<int> numbers;
    for (const ShtrihTableDef& def : kTables)
        numbers << def.number;
    return numbers;
}

ShtrihTables ShtrihTables::defaults(int ld) {
    ShtrihTables tables;
    auto& v = tables.m_values;
    // The default password of each operator equals its row number, so the system administrator's
    // password is 30, the administrator's 29 and cashier 1's is 1.
    for (int row = 1; row <= 30; ++row) {
        v[{2, row, 1}] = qint64(row);
        v[{2, row, 2}] = operatorName(row);
    }
    for (int row = 1; row <= int(kTaxRates.size()); ++row) {
        v[{6, row, 1}] = qint64(kTaxRates[row - 1].rate);
        v[{6, row, 2}] = QString::fromUtf8(kTaxRates[row - 1].name);
    }
    // All seven regional fields start at 0, which makes electronicOnly() false; field 1 is then
    // overwritten with 2.
    for (int field = 1; field <= 7; ++field)
        v[{17, 1, field}] = qint64(0);
    v[{17, 1, 1}] = qint64(2); // fiscal document format 1.05
    // ld zero-padded to four digits, e.g. ld 7 gives "0007". The serial number is then
    // "0012340007" and the storage number is "9999078900010007", exactly the 16 characters field
    // 18/4 allows.
    const QString suffix = QStringLiteral("%1").arg(ld, 4, 10, QLatin1Char('0'));
    v[{18, 1, 1}] = QStringLiteral("001234") + suffix;
    v[{18, 1, 2}] = QStringLiteral("770123") + suffix;
    v[{18, 1, 3}] = QStringLiteral("000000123456") + suffix;
    v[{18, 1, 4}] = QStringLiteral("999907890001") + suffix;
    // Tax-system mask 1, the single bit that tape::taxSystemName prints as ОСН.
    v[{18, 1, 5}] = qint64(1);
    v[{18, 1, 6}] = qint64(0);
    v[{18, 1, 7}] = QStringLiteral("ООО \"Тамбло\"");
    v[{18, 1, 8}] = QStringLiteral("СИСТ. АДМИН.");
    v[{18, 1, 9}] = QStringLiteral("г. Москва, ул. Примерная, д. 1");
    v[{18, 1, 10}] = QStringLiteral("ООО \"ОФД\"");
    v[{18, 1, 11}] = QStringLiteral("7700000000");
    v[{18, 1, 12}] = QStringLiteral("www.nalog.gov.ru");
    v[{18, 1, 13}] = QStringLiteral("check.ofd.ru");
    v[{18, 1, 14}] = QStringLiteral("Магазин");
    v[{18, 1, 15}] = QStringLiteral("noreply@example.ru");
    return tables;
}

ShtrihTables ShtrihTables::fromJson(const QJsonObject& json, int ld) {
    ShtrihTables tables = defaults(ld);
    // Iterates the default keys, not the JSON. Keys that exist only in the JSON are ignored, and
    // keys the JSON lacks keep their default value.
    for (auto& [key, value] : tables.m_values) {
        const auto& [t, r, f] = key;
        const QJsonValue stored =
            json.value(keyText(t)).toObject().value(keyText(r)).toObject().value(keyText(f));
        if (stored.isUndefined())
            continue;
        value = fieldDef(t, f)->text ? QVariant(stored.toString())
                                     : QVariant(qint64(stored.toDouble()));
    }
    return tables;
}

QJsonObject ShtrihTables::toJson() const {
    QJsonObject json;
    for (const auto& [key, value] : m_values) {
        const auto& [t, r, f] = key;
        // QJsonObject values are copies, so the table and row objects are read out, extended and
        // written back for every value. Dropping either insert below would lose the field.
        QJsonObject tableJson = json.value(keyText(t)).toObject();
        QJsonObject rowJson = tableJson.value(keyText(r)).toObject();
        // The JSON type follows the QVariant: a QString becomes a string and anything else a
        // number. For example, qint64 99999999 is stored as the double 99999999, which represents
        // it exactly.
        rowJson.insert(keyText(f), value.typeId() == QMetaType::QString
                                       ? QJsonValue(value.toString())
                                       : QJsonValue(double(value.toLongLong())));
        tableJson.insert(keyText(r), rowJson);
        json.insert(keyText(t), tableJson);
    }
    return json;
}

QJsonObject ShtrihTables::describe(int table) const {
    QJsonObject result;
    const ShtrihTableDef* def = tableDef(table);
    // An unknown table number yields an empty object, with no "name" or "rows".
    if (!def)
        return result;
    QJsonArray rows;
    // Lists every row up to the table's row count, including rows with no stored value, which
    // integer() and text() report as 0 or an empty string.
    for (int row = 1; row <= def->rows; ++row) {
        QJsonObject rowJson{{QStringLiteral("row"), row}};
        for (const ShtrihFieldDef& field : kFields) {
            if (field.table != table)
                continue;
            const QString name =
                QStringLiteral("%1 %2").arg(field.field).arg(QString::fromUtf8(field.name));
            if (field.text)
                rowJson.insert(name, text(table, row, field.field));
            else
                rowJson.insert(name, double(integer(table, row, field.field)));
        }
        rows.append(rowJson);
    }
    result.insert(QStringLiteral("name"), QString::fromUtf8(def->name));
    result.insert(QStringLiteral("rows"), rows);
    return result;
}

// Returns 51 when the table or the (table, field) pair is unknown, or when the row is outside
// 1..rows. An address that passes but has no stored value reads as an empty string or a qint64
// zero, by field type.
int ShtrihTables::read(int table, int row, int field, QVariant* value) const {
    const ShtrihTableDef* tdef = tableDef(table);
    const ShtrihFieldDef* fdef = fieldDef(table, field);
    if (!tdef || !fdef || row < 1 || row > tdef->rows)
        return 51;
    const auto it = m_values.find({table, row, field});
    if (it != m_values.end())
        *value = it->second;
    else
        *value = fdef->text ? QVariant(QString()) : QVariant(qint64(0));
    return 0;
}

// Text is cut to the field size with no other check: a 30-character name written to field 2/2
// (size 21) keeps its first 21 characters. Integers must convert and lie within min..max. A tax
// rate of 10000 in field 6/1 (max 9999) returns 51 and leaves the old value.
int ShtrihTables::write(int table, int row, int field, const QVariant& value) {
    const ShtrihTableDef* tdef = tableDef(table);
    const ShtrihFieldDef* fdef = fieldDef(table, field);
    if (!tdef || !fdef || row < 1 || row > tdef->rows)
        return 51;
    if (fdef->text) {
        m_values[{table, row, field}] = value.toString().left(fdef->size);
        return 0;
    }
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (!ok || number < fdef->min || number > fdef->max)
        return 51;
    m_values[{table, row, field}] = number;
    return 0;
}

// No address check: any key not in the map, valid or not, gives 0.
qint64 ShtrihTables::integer(int table, int row, int field) const {
    const auto it = m_values.find({table, row, field});
    return it == m_values.end() ? 0 : it->second.toLongLong();
}

// Same lookup as integer(), giving an empty string for an absent key.
QString ShtrihTables::text(int table, int row, int field) const {
    const auto it = m_values.find({table, row, field});
    return it == m_values.end() ? QString() : it->second.toString();
}

// Scans from row 30 down to 1, so when rows share a password the higher row wins, the system
// administrator first. With the defaults, password 3 → row 3 and password 31 → 0.
int ShtrihTables::operatorFor(int password) const {
    for (int row = table::kSysAdminRow; row >= 1; --row) {
        if (operatorPassword(row) == password)
            return row;
    }
    return 0;
}

} // namespace shtrih_emu
