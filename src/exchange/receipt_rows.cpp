/*
 * Maps a receipt's converted header, goods lines and closing line onto the head, goods and end
 * rows that are stored. headRowFor copies the header fields. takeSignedNumbers then adds the
 * registrar's numbers and time from the journal entry. storePrintedReceipt builds the goods and
 * end rows and hands them to storeReceipt, with a callback that records the stored head row in the
 * print journal.
 */
#include "exchange/receipt_rows.h"

#include "db/print_journal.h"

namespace {

// Stored barcodes are cut to this many characters.
constexpr int kMaxBarcodeLength = 254;

} // namespace

HeadCheckRow headRowFor(const ReceiptHeader& header, int num) {
    HeadCheckRow head;
    head.NumPos = num;
    head.TypeCheck = header.TypeCheck;
    head.NumDoc = header.NumDoc;
    head.EmailTelephone = header.EmailTelephone;
    head.typeTax = header.typeTax;
    head.cashier = header.cashier;
    head.INN = header.INN;
    head.Customer = header.Customer;
    return head;
}

void takeSignedNumbers(HeadCheckRow& head, const journal::Entry& entry) {
    head.NumCheck = entry.receiptNumber;
    head.NumSession = entry.shiftNumber;
    head.DateCheck = entry.documentDateTime.date();
    head.TimeCheck = entry.documentDateTime.time();
}

std::vector<GoodsCheckRow> goodsRowsFor(const QList<ReceiptGoodsLine>& lines) {
    std::vector<GoodsCheckRow> rows;
    rows.reserve(static_cast<size_t>(lines.size()));
    for (const ReceiptGoodsLine& line : lines) {
        GoodsCheckRow row;
        row.code = line.code.trimmed();
        row.Naim = line.Naim.trimmed();
        row.KolVo = line.KolVo;
        row.Price = line.Price;
        row.Otdel = line.Otdel;
        // A zero tax leaves row.Nalog at whatever GoodsCheckRow sets by default.
        if (line.Nalog != 0) {
            row.Nalog = line.Nalog;
        }
        row.Summa_disc = line.Summa_disc;
        row.Summa = line.Summa;
        // Trimming happens before the cut, so leading blanks do not use up the 254 characters.
        row.barcode = line.barcode.trimmed().left(kMaxBarcodeLength);
        row.PriznakSposobaRacheta = line.PriznakSposobaRacheta;
        row.PriznakPredmetaRacheta = line.PriznakPredmetaRacheta;
        rows.push_back(row);
    }
    return rows;
}

EndCheckRow endRowFor(const QList<ReceiptGoodsLine>& lines, const ReceiptClosing& closing) {
    EndCheckRow end;
    end.Sum = closing.sums;
    for (const ReceiptGoodsLine& line : lines) {
        // The totals add the lines' own sums and discounts as written, not quantity × price.
        end.Summ_check += line.Summa;
        end.Summ_discount += line.Summa_disc;
    }
    return end;
}

bool storePrintedReceipt(const QSqlDatabase& db, const HeadCheckRow& head,
                         const QList<ReceiptGoodsLine>& lines, const ReceiptClosing& closing,
                         std::optional<qint64> journalId) {
    return storeReceipt(db, head, goodsRowsFor(lines), endRowFor(lines, closing),
                        [&](qint64 nnHead) {
                            // Receives the new head row's key. With no journal entry the callback
                            // reports success; otherwise it returns journal::setStored's result.
                            return !journalId || journal::setStored(db, *journalId, nnHead);
                        })
        .has_value();
}
