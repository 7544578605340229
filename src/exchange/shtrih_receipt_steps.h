#pragma once

#include "common/money.h"
#include "db/pos_record.h"
#include "db/print_journal.h"
#include "db/receipt_tables.h"
#include "exchange/receipt_goods.h"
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

// Where the fiscal storage stands before a receipt: what settles it after a failed close.
// Without an answer the receipt is not printed: "Касса № N. Нет ответа ФН - … Чек не пробит".
std::optional<FiscalStorageStatus> storageBeforeReceipt(ServerContext& ctx, FiscalStorage& storage,
                                                        int num);

// How the close of a receipt ended.
struct ClosedReceipt {
    int result = -1; // 0 signed; the registrar's refusal code; -1 not printed or not known
    std::optional<qint64> journalId; // the entry opened for the close
    bool unsettled = false;          // the close failed and the fiscal storage could not tell
};

// Closes the receipt under the print journal. The entry comes with its kind, key, hash and
// payload; its registrar, storage, expected document and numbers are filled here from pos,
// before, the receipt's type and total and head. No entry, no close. After the close: the
// result line and the settle wait; a signed receipt's entry is marked printed with the
// storage's number; a failed close is settled by the fiscal storage (signed: result 0, head
// takes the storage's date and time; otherwise the receipt left open is cancelled).
ClosedReceipt closeUnderJournal(ServerContext& ctx, ShtrihFiscalStorage& storage,
                                journal::Entry entry, const PosRecord& pos,
                                const FiscalStorageStatus& before, int checkType, Money total,
                                HeadCheckRow& head);

// "Касса № N. Есть документ, не проверенный в ФН. Чек не пробит": an earlier document of the
// registrar is not settled, so nothing new is printed there.
QString unsettledRegistrarLine(int num);

// GetECRStatus and Disconnect, the end of every session with the registrar.
void endSession(ShtrihDriver& drv);

// A receipt given up before its close: the receipt still open is cancelled (never closed, it
// is no fiscal document), then the session ends.
void abandonReceipt(ServerContext& ctx);

} // namespace shtrih_steps
