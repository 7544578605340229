#pragma once

#include "common/money.h"
#include "db/pos_record.h"
#include "exchange/receipt_goods.h"
#include "fiscal/server_context.h"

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

// With a discount on the receipt: a rule of "=" as wide as the paper (at most 50), the total
// discount, the sum before it, and the rule again.
void printDiscountSummary(ShtrihDriver& drv, int width, Money total, Money discount);

// The buyer's e-mail or telephone (sent also when empty), then the INN (tag 1228) and the
// name (tag 1227) when given; each given one is logged as written.
void sendCustomer(ServerContext& ctx, const QString& emailTelephone, int cashier,
                  const QString& innAsWritten, const QString& customerAsWritten);

// After FNCloseCheckEx: the result line, the settle wait and the error description; when the
// registrar refused, the error lines and the cancellation of the receipt it left open.
void reportCloseResult(ServerContext& ctx, int code);

// GetECRStatus and Disconnect, the end of every session with the registrar.
void endSession(ShtrihDriver& drv);

} // namespace shtrih_steps
