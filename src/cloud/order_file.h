#pragma once

#include "cloud/cloud_orders.h"
#include "exchange/work_grid.h"

#include <QString>
#include <functional>
#include <optional>
#include <vector>

// The order file "order_*.txt": a head line and the goods lines right after it, split into
// headGrid (row 0) and goodsGrid (rows 1 to n) as receipt files are. Field N of a line (the tag
// "head" or "goods" is field 1) is column N - 1 of its table.
//
// Head: 2 registrar (whole number), 3 order number (stored as written), 4 date dd.MM.yyyy
// (as written), 5 customer's taxpayer number, 6 customer, 7 recipient, 8 customer phone
// (digits), 9 e-mail, 10 address, 11 courier's phone (digits), 12 total, 13 paid flag ("1"),
// 14 free text. Goods: 2 code, 3 name, 4 quantity, 5 price, 6 tax code (whole number),
// 7 discount, 8 line sum. Fields other than the order number and the date are trimmed;
// amounts use the decimal comma; an empty number field is stored as no value.

// An order read from the work tables, or why it is refused.
struct OrderFileContent {
    std::optional<CloudOrder> order; // fields of orders_head the file gives, plus the fixed ones
    std::vector<CloudOrderLine> goods;
    QString refusal; // empty when the order may be stored
};

// Converts the head row and goods rows 1 to goodsCount, all before anything is stored.
// A registrar number that is no whole number logs "Ошибка формата заказа. Не определяется
// номер кассы" and stores 0; a missing date logs "Ошибка формата заказа. Не определяется дата
// документа" and refuses the order; a date in another form logs the same line and stores the
// zero date (30.12.1899). Any other field that does not convert or does not fit its column
// refuses the order, the refusal naming the line and the field, e.g.
//   Ошибка формата заказа. Товар 1 (строка файла 2): поле 4 (количество) - не число: "abc"
// and goods whose sums (quantity × price, their total, the discounts' or the line sums' total)
// leave the range of a currency field refuse it with "…: суммы заказа вне допустимого диапазона".
// Every refusal is logged through log as well. numDog: the account number stored with the order.
OrderFileContent readOrderFile(const WorkTables& tables, int goodsCount, const QString& numDog,
                               const std::function<void(const QString&)>& log);
