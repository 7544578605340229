/*
 * Builds the goods and end rows of a printed ATOL receipt and stores them with the head through
 * storeReceipt; Summ_check and Summ_discount add up the lines' stored sums and discounts.
 */
#include "exchange/atol_check.h"

#include "db/print_journal.h"

bool storePrintedAtolCheck(const QSqlDatabase& db, const AtolCheck& receipt,
                           const HeadCheckRow& head, std::optional<qint64> journalId) {
    std::vector<GoodsCheckRow> goods;
    EndCheckRow end;
    end.Sum = receipt.storedSums;
    for (const AtolCheckLine& line : receipt.lines) {
        goods.push_back(line.stored);
        end.Summ_check += line.stored.Summa;
        end.Summ_discount += line.stored.Summa_disc;
    }
    return storeReceipt(db, head, goods, end,
                        [&](qint64 nnHead) {
                            // Without a journal entry there is nothing to record, so this step
                            // succeeds.
                            return !journalId || journal::setStored(db, *journalId, nnHead);
                        })
        .has_value();
}
