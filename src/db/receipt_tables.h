#pragma once

#include "common/money.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QTime>
#include <array>
#include <bitset>
#include <functional>
#include <optional>
#include <vector>

// Rows of the receipt tables HeadCheck, goodsCheck and EndCheck.
struct HeadCheckRow {
    int NumPos = 0;
    QString NumDoc;
    int TypeCheck = 0;
    QString EmailTelephone;
    bool eShop = false;
    int NumCheck = 0;
    QDate DateCheck;
    QTime TimeCheck;
    Money SummCheck;
    int NumSession = 0;
    int typeTax = 0;
    int cashier = 0;
    QString INN;
    QString Customer;
};

struct GoodsCheckRow {
    QString code;
    QString Naim;
    Money KolVo;
    Money Price;
    int Otdel = 0;
    std::optional<int> Nalog; // left empty when the line gives 0
    Money Summa_disc;
    Money Summa;
    QString barcode;
    int PriznakSposobaRacheta = 0;
    int PriznakPredmetaRacheta = 0;
};

struct EndCheckRow {
    std::array<Money, 16> Sum{}; // Sum1 … Sum16
    // The kinds stored empty rather than 0: a queued receipt keeps the sums it was not given.
    std::bitset<16> emptySums;
    Money Summ_check;
    Money Summ_discount;
};

// Stores one printed receipt: the head row, its goods rows and its end row, all in one
// transaction together with whatever alsoInTransaction does with the new head's nn (it
// returns false to roll everything back). Returns the head's nn, or nullopt after a rollback.
std::optional<qint64> storeReceipt(const QSqlDatabase& db, const HeadCheckRow& head,
                                   const std::vector<GoodsCheckRow>& goods, const EndCheckRow& end,
                                   const std::function<bool(qint64)>& alsoInTransaction = {});
