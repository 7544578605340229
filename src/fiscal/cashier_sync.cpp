/*
 * Copies cashiers between the database and the operator table of each Shtrih-M logical device.
 * Devices are taken in number order, and each is made active before its rows are touched. For each
 * row, a stored cashier is pushed to fields 1 and 2; without a stored cashier, the row is pulled
 * from the device into a new record. Counts and problems collect in one CashierSyncResult, and
 * each problem is also logged. A device that cannot be made active is skipped and not counted.
 */
#include "fiscal/cashier_sync.h"

#include "db/cashier_guard.h"

namespace {

// Sets the password and the full table/row/field address before every ReadTable or WriteTable,
// since those calls take the address from the shared property set.
void addressField(ShtrihDriver& drv, int admin, int row, int field) {
    auto& p = drv.props();
    p.password = admin;
    p.TableNumber = 2;
    p.RowNumber = row;
    p.FieldNumber = field;
}

// Each problem is logged and also kept in the result, so the caller gets the same lines the
// monitor shows.
void problem(ServerContext& ctx, CashierSyncResult& result, const QString& line) {
    ctx.logLine(line);
    result.problems << line;
}

} // namespace

CashierSyncResult synchroniseCashiers(ServerContext& ctx) {
    CashierSyncResult result;
    if (!ctx.shtrih) {
        problem(ctx, result, QStringLiteral("Ошибка. Не зарегистрирован драйвер Штрих-М"));
        return result;
    }
    ShtrihDriver& drv = *ctx.shtrih;
    auto& p = drv.props();
    const int admin = ctx.adminPassword();
    drv.GetCountLD();
    // With an LDCount of 0 the loop does not run, and only the summary line with zero counts is
    // logged.
    const int count = p.LDCount;
    for (int ld = 1; ld <= count; ++ld) {
        p.LDNumber = ld;
        // Writing into whatever device happens to be active would give a stranger the list.
        if (const int code = drv.SetActiveLD(); code != 0) {
            problem(ctx, result,
                    QStringLiteral(
                        "Синхронизация кассиров: логическое устройство №%1 недоступно - %2 %3")
                        .arg(ld)
                        .arg(code)
                        .arg(p.ErrorDescription));
            continue;
        }
        p.password = admin;
        drv.GetFieldStruct();
        for (int row = 1; row <= kSyncedCashierRows; ++row) {
            // The table row number is also the cashier's nn in the database.
            if (const auto cashier = findCashier(ctx.sql(), row)) {
                addressField(drv, admin, row, 1);
                p.ValueOfFieldInteger = cashier->password;
                drv.WriteTable();
                addressField(drv, admin, row, 2);
                p.ValueOfFieldString = cashier->FIO;
                drv.WriteTable();
                ++result.written;
                // A record marked noSync is stored again as Synchronised, which clears the flag.
                // If that store fails, a problem is reported, but the row has already been counted
                // as written.
                if (cashier->noSync) {
                    const CashierEditResult stored =
                        editCashier(ctx.sql(), row, *cashier, CashierEditKind::Synchronised);
                    if (!stored.error.isEmpty()) {
                        problem(ctx, result,
                                QStringLiteral("Не удалось записать кассира №%1: %2")
                                    .arg(row)
                                    .arg(stored.error));
                    }
                }
                continue;
            }
            // A field whose read failed still shows the previous device's value: such a row
            // makes no cashier.
            CashierRecord created;
            created.nn = row;
            addressField(drv, admin, row, 1);
            const int passwordCode = drv.ReadTable();
            // Both fields are read before either result code is checked, so the failure check at
            // the bottom covers both reads.
            created.password = int(p.ValueOfFieldInteger);
            addressField(drv, admin, row, 2);
            const int nameCode = drv.ReadTable();
            created.FIO = p.ValueOfFieldString.trimmed();
            if (passwordCode != 0 || nameCode != 0) {
                problem(ctx, result,
                        QStringLiteral("Синхронизация кассиров: строка %1 таблицы кассиров "
                                       "не прочитана - %2")
                            .arg(row)
                            .arg(passwordCode != 0 ? passwordCode : nameCode));
                continue;
            }
            // An insert that fails, for example because the password is already used, leaves the
            // row uncounted and moves on to the next row.
            if (!insertCashier(ctx.sql(), created)) {
                problem(
                    ctx, result,
                    QStringLiteral("Не удалось записать кассира №%1 (пароль уже занят?)").arg(row));
                continue;
            }
            ++result.created;
        }
        // A device is counted once it was active, even if some of its rows reported problems.
        ++result.devices;
    }
    ctx.logLine(QStringLiteral("Синхронизация кассиров выполнена: устройств - %1, записано - %2, "
                               "добавлено - %3")
                    .arg(result.devices)
                    .arg(result.written)
                    .arg(result.created));
    return result;
}
