/*
 * Builds the text of each document an emulated ATOL registrar prints. Each document follows one
 * path: heading starts a list of lines with a double rule, the device, the caption and the date,
 * the document adds its own rows, and finish closes the list, fits it to the 42-character paper
 * and joins it. The caption helpers turn numeric receipt, payment and tax codes into printed words
 * and fall back to the number.
 */
#include "fiscal/emulator/atol_tape.h"

#include "common/number_format.h"
#include "fiscal/emulator/atol_constants.h"
#include "fiscal/emulator/paper.h"

#include <QStringList>
#include <algorithm>

namespace atol_tape {

namespace {

using namespace atol_const;

constexpr int kWidth = 42;

// Pads between the parts so that right ends at the width: a 7-character label and a 9-character
// value get 26 spaces. Once both reach 42 characters the gap stays at one space, so the line runs
// long rather than the parts joining.
QString row(const QString& left, const QString& right) {
    const int gap = kWidth - static_cast<int>(left.size()) - static_cast<int>(right.size());
    return left + QString(std::max(gap, 1), u' ') + right;
}

// Pads on the left only, by half the spare width rounded down: a 23-character caption gets 9
// spaces. Text of 42 characters or more gets none.
QString centered(const QString& text) {
    const int pad = std::max(0, (kWidth - static_cast<int>(text.size())) / 2);
    return QString(pad, u' ') + text;
}

QString rule(QChar c) {
    return QString(kWidth, c);
}

QString amount(Money value) {
    return u'=' + fmt::formatMoney(value);
}

// A blank or whitespace-only name prints as the default operator from atol_const; any other name
// prints without its surrounding spaces.
QString cashierOrDefault(const QString& cashier) {
    return cashier.trimmed().isEmpty() ? kAtolDefaultOperator : cashier.trimmed();
}

// Heading shared by every document: device, document caption, date and document number.
void heading(QStringList& lines, const AtolDeviceState& state, const QString& caption,
             const QDateTime& now, bool fiscal) {
    lines << rule(u'=');
    lines << centered(state.modelName + u"  ЗН "_qs + state.serialNumber);
    lines << centered(caption);
    // Non-fiscal documents, such as a cancelled receipt or the X report, leave the right side
    // empty, so only the date is printed and no document number appears.
    lines << row(fmt::formatDateTime(now),
                 fiscal ? u"ФД № "_qs + QString::number(state.documentNumber) : QString());
}

QString finish(QStringList& lines) {
    // The empty line after the closing rule leaves a blank line before the next document appended
    // to the tape. The added newline makes every text end with one.
    lines << rule(u'=') << QString();
    return fitToPaper(lines, kWidth).join(u'\n') + u'\n';
}

} // namespace

QString receiptTypeCaption(int type) {
    switch (type) {
    case kReceiptSell:
        return u"ПРИХОД"_qs;
    case kReceiptSellReturn:
        return u"ВОЗВРАТ ПРИХОДА"_qs;
    case kReceiptBuy:
        return u"РАСХОД"_qs;
    case kReceiptBuyReturn:
        return u"ВОЗВРАТ РАСХОДА"_qs;
    case kReceiptSellCorrection:
        return u"КОРРЕКЦИЯ ПРИХОДА"_qs;
    case kReceiptSellReturnCorrection:
        return u"КОРРЕКЦИЯ ВОЗВРАТА ПРИХОДА"_qs;
    case kReceiptBuyCorrection:
        return u"КОРРЕКЦИЯ РАСХОДА"_qs;
    case kReceiptBuyReturnCorrection:
        return u"КОРРЕКЦИЯ ВОЗВРАТА РАСХОДА"_qs;
    default:
        return QString::number(type);
    }
}

QString paymentTypeCaption(int type) {
    switch (type) {
    case 0:
        return u"НАЛИЧНЫМИ"_qs;
    case 1:
        return u"БЕЗНАЛИЧНЫМИ"_qs;
    case 2:
        return u"ПРЕДВАРИТЕЛЬНАЯ ОПЛАТА (АВАНС)"_qs;
    case 3:
        return u"ПОСЛЕДУЮЩАЯ ОПЛАТА (КРЕДИТ)"_qs;
    case 4:
        return u"ИНАЯ ФОРМА ОПЛАТЫ"_qs;
    default:
        // Unnamed payment types are 0-based here but printed 1-based: type 7 prints as ОПЛАТА ВИДА
        // 8.
        return u"ОПЛАТА ВИДА "_qs + QString::number(type + 1);
    }
}

QString taxTypeCaption(int type) {
    switch (type) {
    case kTaxDepartment:
        return u"НДС ПО ОТДЕЛУ"_qs;
    case kTaxVat18:
        return u"НДС 18%"_qs;
    case kTaxVat10:
        return u"НДС 10%"_qs;
    case kTaxVat118:
        return u"НДС 18/118"_qs;
    case kTaxVat110:
        return u"НДС 10/110"_qs;
    case kTaxVat0:
        return u"НДС 0%"_qs;
    case kTaxNo:
        return u"БЕЗ НДС"_qs;
    case kTaxVat20:
        return u"НДС 20%"_qs;
    case kTaxVat120:
        return u"НДС 20/120"_qs;
    default:
        return QString::number(type);
    }
}

QString shiftOpened(const AtolDeviceState& state, const QString& cashier, const QDateTime& now) {
    QStringList lines;
    heading(lines, state, u"ОТЧЁТ ОБ ОТКРЫТИИ СМЕНЫ"_qs, now, true);
    lines << row(u"Смена №"_qs, QString::number(state.shiftNumber));
    lines << row(u"Кассир"_qs, cashierOrDefault(cashier));
    return finish(lines);
}

QString receipt(const AtolDeviceState& state, const AtolReceipt& r, Money change,
                const QDateTime& now) {
    QStringList lines;
    heading(lines, state, u"КАССОВЫЙ ЧЕК"_qs, now, true);
    lines << centered(receiptTypeCaption(r.type));
    lines << row(u"Смена №"_qs, QString::number(state.shiftNumber));
    lines << row(u"Чек №"_qs, QString::number(r.number));
    lines << row(u"Кассир"_qs, cashierOrDefault(r.cashierName));
    if (!r.cashierInn.isEmpty()) {
        lines << row(u"ИНН кассира"_qs, r.cashierInn);
    }
    lines << rule(u'-');
    // Positions count from 1 in the order of r.items; the pre-increment makes the first item print
    // as "1. ".
    int position = 0;
    for (const AtolItem& item : r.items) {
        lines << QString::number(++position) + u". "_qs + item.name;
        lines << row(u"   "_qs + fmt::formatMoney(item.quantity) + u" x "_qs +
                         fmt::formatMoney(item.price),
                     amount(item.sum()));
        lines << u"   "_qs + taxTypeCaption(item.taxType) + u"   Отдел "_qs +
                     QString::number(item.department);
        if (!item.goodsCode.isEmpty()) {
            lines << u"   Код товара "_qs + item.goodsCode;
        }
        // Optional attributes print only when the item carries them, so a missing one leaves no
        // line rather than a zero.
        if (item.paymentObject) {
            lines << u"   Признак предмета расчёта "_qs + QString::number(*item.paymentObject);
        }
        if (item.paymentMethod) {
            lines << u"   Признак способа расчёта "_qs + QString::number(*item.paymentMethod);
        }
        if (item.discountInfo) {
            lines << u"   В т.ч. скидка"_qs;
        }
    }
    lines << rule(u'-');
    lines << row(u"ИТОГ"_qs, amount(r.total()));
    for (const AtolPayment& p : r.payments) {
        lines << row(paymentTypeCaption(p.type), amount(p.sum));
    }
    // Change prints only when non-zero, and the lines below also leave out a tax system of 0 and
    // any blank buyer field.
    if (!change.isZero()) {
        lines << row(u"СДАЧА"_qs, amount(change));
    }
    if (r.taxSystem != 0) {
        lines << row(u"СНО"_qs, QString::number(r.taxSystem));
    }
    if (!r.buyerContact.isEmpty()) {
        lines << row(u"Покупатель"_qs, r.buyerContact);
    }
    if (!r.buyerName.isEmpty()) {
        lines << row(u"Наименование покупателя"_qs, r.buyerName);
    }
    if (!r.buyerInn.isEmpty()) {
        lines << row(u"ИНН покупателя"_qs, r.buyerInn);
    }
    return finish(lines);
}

QString receiptCancelled(const AtolDeviceState& state, const AtolReceipt& r, const QDateTime& now) {
    QStringList lines;
    heading(lines, state, u"ЧЕК АННУЛИРОВАН"_qs, now, false);
    lines << centered(receiptTypeCaption(r.type));
    lines << row(u"Смена №"_qs, QString::number(state.shiftNumber));
    lines << row(u"ИТОГ"_qs, amount(r.total()));
    return finish(lines);
}

QString shiftReport(const AtolDeviceState& state, bool closing, const QString& cashier,
                    const QDateTime& now) {
    QStringList lines;
    heading(lines, state, closing ? u"ОТЧЁТ О ЗАКРЫТИИ СМЕНЫ"_qs : u"ОТЧЁТ БЕЗ ГАШЕНИЯ"_qs, now,
            closing);
    lines << row(u"Смена №"_qs, QString::number(state.shiftNumber));
    lines << row(u"Кассир"_qs, cashierOrDefault(cashier));
    lines << rule(u'-');
    // With no entries in the totals, the report prints a line saying the shift had no receipts
    // instead of an empty section.
    bool any = false;
    for (const auto& [type, totals] : state.totals) {
        any = true;
        lines << row(receiptTypeCaption(type), u"чеков "_qs + QString::number(totals.receipts));
        // Each payment type below kPaymentTypeCount is checked, and only non-zero sums get an
        // indented line under their receipt type.
        for (int pt = 0; pt < kPaymentTypeCount; ++pt) {
            if (!totals.payments[pt].isZero()) {
                lines << row(u"   "_qs + paymentTypeCaption(pt), amount(totals.payments[pt]));
            }
        }
    }
    if (!any) {
        lines << u"Чеков за смену нет"_qs;
    }
    return finish(lines);
}

} // namespace atol_tape
