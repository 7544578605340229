#pragma once

#include "db/goods_catalogue.h"
#include "exchange/supervisor_receipt.h"

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <optional>
#include <utility>

// The receipt table of the supervisor window ("MemTableEh1"): one row per receipt line, in
// the order entered, in memory only. Columns as the receipt grid shows them. Whenever a
// line's quantity or price changes, its amount becomes quantity × price; the amount itself may
// be edited too. The vertical header numbers the rows from 1.
//
// GUI thread only: the window and the goods picker edit it; a print job gets a copy (lines()).
class ReceiptLinesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { kCode, kNaim, kEdIzm, kKolVo, kPrice, kTax, kSumma, kBarCode, kColumnCount };
    static constexpr int kNaimLength = 150;
    static constexpr int kEdIzmLength = 20;
    static constexpr int kBarCodeLength = 50;

    // The VAT pick list ("MemTableEh2"): tax_code and Naim_tax, in code order.
    static const QList<std::pair<int, QString>>& vatPickList();

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    // Texts in the system's number format; an edit that is not a number of the column's kind
    // (a negative one included) is refused and changes nothing.
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The lines as they stand; an empty VAT cell reads as 0.
    QList<ManualReceiptLine> lines() const;
    // The sum of the lines' amounts.
    Money total() const;

    void appendLine(const ManualReceiptLine& line);
    // Appends a line with nothing in it and returns its row.
    int appendEmptyLine();
    bool isEmptyLine(int row) const;
    // A goods item chosen in the picker. With summing, a line with the same code (0 matching a
    // line without a code) gets one more of it, and its amount becomes the new quantity × the
    // goods list's price (the line's own price stays); otherwise a line of one is appended at
    // the list price, with an empty VAT cell.
    void addGoods(const GoodsRecord& goods, bool summing);
    void removeLine(int row);
    void clear();

signals:
    // Lines were added, removed or edited: the total may have changed.
    void changed();

private:
    struct Line {
        ManualReceiptLine line;
        std::optional<int> tax; // empty until chosen
    };

    QList<Line> m_lines;
};
