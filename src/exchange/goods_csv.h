#pragma once

#include "db/goods_catalogue.h"

#include <QByteArray>
#include <QString>
#include <optional>
#include <vector>

// A goods list as a separated text file (what a spreadsheet saves as CSV): one goods item a
// line with the columns code, name, unit, price, stock, bar code; only code and name are
// required. The separator is ";" when the first line holds one, else a tab when it holds
// one, else ",". Fields may be quoted ("…", "" inside for one quote). A first line whose code
// is not a number is a header and skipped; empty lines are skipped. Text is UTF-8 (byte-order
// mark skipped), or Windows-1251 when it is not valid UTF-8. Price and stock take the decimal
// comma or point.
//
// The rows in file order, or nullopt with the first fault in *error ("строка N: …").
std::optional<std::vector<GoodsRecord>> parseGoodsCsv(const QByteArray& content, QString* error);
