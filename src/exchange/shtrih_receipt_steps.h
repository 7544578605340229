#pragma once

#include "common/money.h"
#include "db/pos_record.h"
#include "db/print_journal.h"
#include "db/receipt_tables.h"
#include "exchange/receipt_goods.h"
#include "fiscal/open_document.h"
#include "fiscal/server_context.h"
#include "fiscal/shtrih_fiscal_storage.h"

#include <QList>
#include <QString>

// The steps of a Shtrih-M receipt that every road to the registrar takes (receipt files and
// queued receipts), each as the registrar needs it. Work thread only: they drive the shared
// driver object, which must be connected to the registrar.
namespace shtrih_steps {

inline constexpr int kDefaultPaperWidth = 36;
inline constexpr int kMaxRuleWidth = 50;
inline constexpr int kCloseWaitMs = 2000;

// Names the cashier in the log without the password: "Кассир - №N ФИО", or "Кассир - не
// найден в списке кассиров".
QString cashierLine(const ServerContext& ctx, int password);

// Device table 17, row 1, field 7 := 1: receipts are issued without paper. Nothing writes it
// back to 0.
void writePaperless(ShtrihDriver& drv, int adminPassword);

// The registrar's paper width in characters; when unset, a log line and 36.
int paperWidth(ServerContext& ctx, const PosRecord& pos);

// Registers every item: its name line, quantity, price, department, tax and signs, the
// receipt type and the cashier with each FNOperation; a marking code cut to 31 characters;
// a printed discount line for an item with a discount.
void registerItems(ShtrihDriver& drv, const QList<ReceiptGoodsLine>& lines, int checkType,
                   int cashier);

// The numbers the receipt is to get, from the registrar's current shift (logged as "№ чека - "
// and "№ смены - "), into head with today's date, the registrar's time and the total. False,
// with a line logged, when the registrar does not answer: the numbers left in the property set
// are an earlier call's, and a receipt closed with them would be stored and answered under
// another receipt's numbers.
bool takeReceiptNumbers(ServerContext& ctx, HeadCheckRow& head, Money total);

// With a discount on the receipt: a rule of "=" as wide as the paper (at most 50), the total
// discount, the sum before it, and the rule again.
void printDiscountSummary(ShtrihDriver& drv, int width, Money total, Money discount);

// The buyer's e-mail or telephone (sent also when empty), then the INN (tag 1228) and the
// name (tag 1227) when given; each given one is logged as written.
void sendCustomer(ServerContext& ctx, const QString& emailTelephone, int cashier,
                  const QString& innAsWritten, const QString& customerAsWritten);

// How the close of a receipt ended.
struct ClosedReceipt {
    int result = -1; // 0 signed; the registrar's refusal code; -1 not printed or not known
    std::optional<qint64> journalId; // the entry opened for the close
    bool unsettled = false;          // the close failed and the fiscal storage could not tell
};

// Closes the receipt under the print journal. The entry comes with its kind, key, hash and
// payload; its registrar, storage, expected document and numbers are filled here from pos,
// before (where the storage stood before the receipt), the receipt's type and total and head.
// No entry, no close: the receipt is cancelled. After the close: the result line and the
// settle wait; a close the registrar reports done is confirmed by the fiscal storage (the
// receipt's document found: result 0; otherwise -1, unsettled); a failed close is settled by
// the fiscal storage (signed: result 0, head takes the storage's date and time; otherwise the
// receipt left open is cancelled).
ClosedReceipt closeUnderJournal(ServerContext& ctx, ShtrihFiscalStorage& storage,
                                OpenDocument& opened, journal::Entry entry, const PosRecord& pos,
                                const FiscalStorageStatus& before, int checkType, Money total,
                                HeadCheckRow& head);

// Cancels a receipt or correction open on the current registrar (with the administrator's
// password); a driver error is swallowed: after a lost link the cancel may fail too, which
// changes nothing, since a document never closed is no fiscal document.
void cancelOpenDocument(ServerContext& ctx);
// The cancel an OpenDocument of the current Shtrih-M registrar runs.
OpenDocument openedOnShtrih(ServerContext& ctx);

// GetECRStatus and Disconnect, the end of every session with the registrar.
void endSession(ShtrihDriver& drv);

} // namespace shtrih_steps
