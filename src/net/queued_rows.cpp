/*
 * Converts a queued receipt into the shapes that printing and the receipt tables use: goods lines,
 * the HeadCheck and EndCheck rows, and the ATOL check built from them. Values stored as empty
 * become zero in the lines and rows. The ATOL conversion refuses, with a reason, what an ATOL
 * registrar cannot take.
 */
#include "net/queued_rows.h"

#include "common/number_format.h"
#include "exchange/receipt_rows.h"

QList<ReceiptGoodsLine> queuedGoodsLines(const QueuedReceipt& queued) {
    QList<ReceiptGoodsLine> lines;
    for (const QueuedGoodsRow& g : queued.goods) {
        ReceiptGoodsLine line;
        line.code = g.code;
        line.Naim = g.Naim;
        line.KolVo = g.KolVo;
        line.Price = g.Price;
        line.Otdel = g.Otdel.value_or(0);
        line.Nalog = g.Nalog.value_or(0);
        line.Summa_disc = g.Summa_disc.value_or(Money());
        // Written from the value after defaulting, so an empty discount is written as zero
        // formatted as money.
        line.Summa_discAsWritten = fmt::formatMoney(line.Summa_disc);
        line.Summa = g.Summa.value_or(Money());
        line.barcode = g.barcode;
        line.PriznakSposobaRacheta = g.PriznakSposobaRacheta.value_or(0);
        line.PriznakPredmetaRacheta = g.PriznakPredmetaRacheta.value_or(0);
        lines.append(line);
    }
    return lines;
}

HeadCheckRow queuedHeadRow(const QueuedReceipt& queued, int cashier) {
    const QueuedHeadRow& h = queued.head;
    HeadCheckRow head;
    head.NumPos = h.NumPos;
    head.TypeCheck = h.TypeCheck;
    head.NumDoc = h.NumDoc;
    head.EmailTelephone = h.EmailTelephone;
    head.typeTax = h.typeTax.value_or(0);
    head.eShop = h.eShop;
    head.cashier = cashier;
    head.INN = h.INN;
    head.Customer = h.Customer;
    return head;
}

EndCheckRow queuedEndRow(const QueuedReceipt& queued) {
    EndCheckRow end;
    for (size_t k = 0; k < end.Sum.size(); ++k) {
        end.Sum[k] = queued.end.Sum[k].value_or(Money());
        // emptySums keeps the difference between an empty payment and a zero one, which the Money
        // value alone loses.
        end.emptySums[k] = !queued.end.Sum[k].has_value();
    }
    end.Summ_check = queued.end.Summ_check;
    end.Summ_discount = queued.end.Summ_discount;
    return end;
}

std::optional<AtolCheck> queuedAtolCheck(const QueuedReceipt& queued, int cashier, QString* error) {
    const QString fault = QStringLiteral("Ошибка формата чека. ");
    AtolCheck r;
    r.head = queuedHeadRow(queued, cashier);
    r.electronic = queued.head.eShop;
    const QList<ReceiptGoodsLine> lines = queuedGoodsLines(queued);
    // Built from the same lines, and read back below by the line's position.
    const std::vector<GoodsCheckRow> stored = goodsRowsFor(lines);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ReceiptGoodsLine& g = lines[i];
        const QString item = "Товар " + QString::number(i + 1) + ": ";
        AtolCheckLine line;
        line.code = g.code;
        line.name = g.Naim.trimmed();
        line.quantity = g.KolVo;
        line.price = g.Price;
        line.department = g.Otdel;
        line.taxType = atolTaxTypeForVatIndex(g.Nalog);
        // An empty rate string means the VAT index has no ATOL rate, and the receipt is refused on
        // its first such line.
        if (line.taxType.isEmpty()) {
            *error = fault + item + "ставка НДС " + QString::number(g.Nalog) +
                     " - нет такой ставки на кассах Атол";
            return std::nullopt;
        }
        // Any non-blank barcode refuses the receipt, whatever the line's other values.
        if (!g.barcode.trimmed().isEmpty()) {
            *error = fault + item + "код маркировки на кассы Атол не передаётся";
            return std::nullopt;
        }
        // A payment method of 0 leaves line.paymentMethod as the check type sets it.
        if (g.PriznakSposobaRacheta != 0) {
            line.paymentMethod = g.PriznakSposobaRacheta;
        }
        // A discount of exactly zero marks the line as not discounted.
        line.paymentObject = g.PriznakPredmetaRacheta;
        line.discounted = !g.Summa_disc.isZero();
        line.stored = stored[size_t(i)];
        r.lines.append(line);
    }
    const EndCheckRow end = queuedEndRow(queued);
    r.storedSums = end.Sum;
    // storedSums keeps every kind. Example: if r.payments holds ten kinds, then Sum[10], which is
    // kind 11, refuses the receipt when it is nonzero and passes when it is zero or empty.
    for (size_t k = 0; k < end.Sum.size(); ++k) {
        if (k < r.payments.size()) {
            r.payments[k] = end.Sum[k];
        } else if (!end.Sum[k].isZero()) {
            *error = fault + "Оплата видом " + QString::number(k + 1) + " (" +
                     fmt::formatMoney(end.Sum[k]) + ") на кассах Атол не принимается";
            return std::nullopt;
        }
    }
    return r;
}
