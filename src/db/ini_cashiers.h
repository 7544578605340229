#pragma once

#include <QSqlDatabase>
#include <optional>

// One row of "iniCashiers": how a cashier's mobile application behaves.
struct IniCashierRecord {
    int nn = 0;
    bool noClosePodbor = false; // the goods picker stays open after a choice
    bool summPosition = false;  // identical items are added up into one line
    int code_cash = 0;          // the cashier ("cashiers"."nn")
    std::optional<int> num_pos; // the registrar the cashier's receipts print on
};

// The row of cashier codeCash (the first by nn); none when the cashier has no settings.
std::optional<IniCashierRecord> findIniCashier(const QSqlDatabase& db, int codeCash);
// Appends a row; its nn is assigned. False on a database error.
bool insertIniCashier(const QSqlDatabase& db, const IniCashierRecord& row);
// `Update_ini_cashiers`: the row of cashier codeCash, appended (other fields empty) when the
// cashier has none yet. None on a database error.
std::optional<IniCashierRecord> ensureIniCashier(const QSqlDatabase& db, int codeCash);
// Stores the row row.nn (its settings and registrar). False on a database error or when the
// row is gone.
bool updateIniCashier(const QSqlDatabase& db, const IniCashierRecord& row);
