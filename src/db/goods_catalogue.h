#pragma once

#include "common/money.h"

#include <QSqlDatabase>
#include <QString>
#include <vector>

// The goods catalogue: rows of "goods" for manual and mobile receipts.
struct GoodsRecord {
    qint64 nn = 0; // assigned by the store
    qint64 code = 0;
    QString Naim;
    QString EdIzm;
    Money Price;
    Money Ost;
    QString BarCode;
};

// Every row ordered by nn.
std::vector<GoodsRecord> loadGoods(const QSqlDatabase& db);

// Appends the rows (their nn is ignored) in one transaction, after emptying the catalogue
// when replace is set: either all rows are stored or none. False with *error on failure.
bool importGoods(const QSqlDatabase& db, const std::vector<GoodsRecord>& rows, bool replace,
                 QString* error);

// Stores the row goods.nn as given (an edit in the goods list). False with *error on failure
// or when the row is gone.
bool updateGoods(const QSqlDatabase& db, const GoodsRecord& goods, QString* error);

// Empties the catalogue. False with *error on failure.
bool clearGoods(const QSqlDatabase& db, QString* error);
