#pragma once

#include <QSqlDatabase>
#include <QString>
#include <vector>

class QTextEdit;

// A stored receipt as the operator reads it in the receipt panes of the settings window: the
// registrar's header, the receipt's numbers, each goods line, the discount block and the total.
// Read on the GUI thread's connection.
struct ReceiptTextLine {
    QString text;
    bool bold = false;
    bool operator==(const ReceiptTextLine&) const = default;
};

// `Update_Goods_Check`: the printed receipt nn of "HeadCheck" with its "goodsCheck" lines and
// their payment method and object names. Empty when there is no such receipt.
std::vector<ReceiptTextLine> printedReceiptText(const QSqlDatabase& db, qint64 nn);
// `Update_Goods_Check_Otloj`: the queued receipt nn of "HeadCheckOtloj", ending with
// "Итог: ЧЕК ЕЩЁ НЕ ПРОБИТ". Empty when there is no such receipt.
std::vector<ReceiptTextLine> queuedReceiptText(const QSqlDatabase& db, qint64 nn);

// Empties pane and writes the lines into it, the bold ones in bold type.
void showReceiptText(QTextEdit* pane, const std::vector<ReceiptTextLine>& lines);
