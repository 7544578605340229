#pragma once

#include "common/money.h"
#include "db/receipt_tables.h"
#include "exchange/receipt_fields.h"
#include "exchange/work_grid.h"

#include <QList>
#include <QString>
#include <array>
#include <optional>

// A receipt for an ATOL registrar, converted and checked before anything reaches the
// registrar: what the print sends and what it stores. A receipt file fills it from the work
// tables in the ATOL layout (readAtolCheck); the deferred queue fills it from its rows.

// One goods line.
struct AtolCheckLine {
    // Sent to the registrar
    QString code;   // tag 1162, as written
    QString name;   // LIBFPTR_PARAM_COMMODITY_NAME, trimmed
    Money quantity; // LIBFPTR_PARAM_QUANTITY
    Money price;    // LIBFPTR_PARAM_PRICE
    int department = 0;
    // The name of the driver's LIBFPTR_TAX_* constant; empty: no tax type is sent.
    QString taxType;
    std::optional<int> paymentMethod; // LIBFPTR_PARAM_PAYMENT_TYPE of the line
    int paymentObject = 0;            // tag 1212
    bool discounted = false;          // the line carries a discount (paymentObject call)

    GoodsCheckRow stored; // the goodsCheck row
};

struct AtolCheck {
    static constexpr int kPaymentKinds = 10;

    // The sender's header fields as stored (NumPos, TypeCheck, EmailTelephone, eShop,
    // cashier, typeTax, and NumDoc, INN, Customer where the source has them). TypeCheck 0-3
    // selects the receipt type, any other number opens a receipt without one; cashier is the
    // password that selects the cashier; typeTax not 0 goes as tag 1055, INN and Customer not
    // empty as tags 1228 and 1227. The registrar's
    // numbers, the date, the time and the total are the print's.
    HeadCheckRow head;
    // Logged when the receipt is stored: the online-shop flag could not be read.
    QString eShopLine;
    // Sent in electronic form only, even from a registrar that prints paper receipts (an
    // online-shop receipt from the queue); a registrar with noCheck sends every one so.
    bool electronic = false;
    QList<AtolCheckLine> lines;
    // Payment kinds 1 to 10, every one registered in this order, zero included.
    std::array<Money, kPaymentKinds> payments{};
    // Sum1 … Sum16 of the EndCheck row.
    std::array<Money, 16> storedSums{};

    // The total the registrar and its fiscal storage count: each line's quantity × price
    // rounded to four decimals, then added.
    Money total() const;
};

// The driver's tax type for the registrar's VAT index of the queue's goods rows (the index a
// Shtrih-M registrar takes as Tax1 and the supervisor's VAT list offers): 0 and 4 LIBFPTR_TAX_NO,
// 1 LIBFPTR_TAX_VAT20, 2 LIBFPTR_TAX_VAT10, 3 LIBFPTR_TAX_VAT0, 5 LIBFPTR_TAX_VAT120, 6
// LIBFPTR_TAX_VAT110; any other index has no ATOL rate (empty).
QString atolTaxTypeForVatIndex(int index);

// The driver's tax type for a VAT code of the ATOL goods layout (the rate in hundredths of a
// percent): 0 LIBFPTR_TAX_VAT0, 1000 LIBFPTR_TAX_VAT10, 2000 LIBFPTR_TAX_VAT20, 11000
// LIBFPTR_TAX_VAT110, 12000 LIBFPTR_TAX_VAT120; any other code sends no tax type (empty).
QString atolTaxTypeForVatCode(int code);

struct AtolCheckReading {
    bool typeMissing = false; // header field 3 empty: nothing may be printed
    QString error;            // the first goods field that did not convert, else empty
    AtolCheck receipt;

    bool ok() const { return !typeMissing && error.isEmpty(); }
};

// Stores a printed receipt: head (the receipt's header with the registrar's numbers, date,
// time and total), its goods rows and its end row (Sum1 … Sum16 as the receipt has them,
// Summ_check and Summ_discount the sums of the lines' own sums and discounts), and records the
// head row in its print-journal entry when it has one, all in one transaction. False after a
// rollback.
bool storePrintedAtolCheck(const QSqlDatabase& db, const AtolCheck& receipt,
                           const HeadCheckRow& head, std::optional<qint64> journalId);

// Reads the receipt of registrar num from the work tables in the ATOL layout: header fields
// 3 to 6, goods lines of fourteen fields (goods rows 1 to goodsCount), a closing line of
// eighteen fields (payments of kinds 1 to 10 in fields 2 to 11, the tax system in field 18).
// Format faults of the header and closing line are logged with their lines in the order the
// print reads them (type, cashier, receipt discount, payments) and replaced by their
// fallbacks; an empty type stops the reading. Every goods field is converted: the first that
// fails gives `error`, e.g.
//   Ошибка формата чека. Товар 1 (строка файла 2): поле 14 (признак предмета расчёта) - ...
// and a goods table narrower than fourteen fields is named as not in the ATOL layout.
AtolCheckReading readAtolCheck(const WorkTables& tables, int goodsCount, int num, int adminPassword,
                               const FormatLog& log);
