/*
 * Opens a FiscalStorage for registrar num. It looks up the registrar's record, picks the driver by
 * type_pos (1 or 2), reaches the registrar quietly and wraps the driver in that make's
 * FiscalStorage. Every failure returns nullptr with a reason in *error, and a DriverError thrown
 * on the way is turned into that reason.
 */
#include "fiscal/fiscal_storage.h"

#include "db/pos_record.h"
#include "fiscal/atol_fiscal_storage.h"
#include "fiscal/driver_error.h"
#include "fiscal/registrar_connection.h"
#include "fiscal/server_context.h"
#include "fiscal/shtrih_fiscal_storage.h"

std::unique_ptr<FiscalStorage> openFiscalStorage(ServerContext& ctx, int num, QString* error) {
    const auto pos = findPos(ctx.sql(), num);
    if (!pos) {
        *error = "нет кассы № " + QString::number(num);
        return nullptr;
    }
    if (pos->type_pos == 1) {
        if (!ctx.shtrih) {
            *error = "не зарегистрирован драйвер Штрих-М";
            return nullptr;
        }
        // Stays 0 unless GetActiveLD() returns 0; then it holds props().LDNumber as read before
        // reachShtrihQuietly switches devices, and it is passed on to the storage object.
        int active = 0;
        try {
            // The device made current for someone else is made current again afterwards.
            if (ctx.shtrih->GetActiveLD() == 0) {
                active = ctx.shtrih->props().LDNumber;
            }
            if (!reachShtrihQuietly(ctx, *pos, error)) {
                return nullptr;
            }
        } catch (const DriverError& e) {
            *error = e.message();
            return nullptr;
        }
        return std::make_unique<ShtrihFiscalStorage>(*ctx.shtrih, ctx.adminPassword(), true,
                                                     active);
    }
    if (pos->type_pos == 2) {
        if (!ctx.atol) {
            *error = "не зарегистрирован драйвер Атол 10.х";
            return nullptr;
        }
        // Driver calls may throw DriverError; it is caught so callers only ever see nullptr and
        // *error.
        try {
            if (!reachAtolQuietly(*ctx.atol, *pos, error)) {
                return nullptr;
            }
        } catch (const DriverError& e) {
            *error = e.message();
            return nullptr;
        }
        return std::make_unique<AtolFiscalStorage>(*ctx.atol, true);
    }
    *error = "неизвестный производитель кассы - " + QString::number(pos->type_pos);
    // Any type_pos other than 1 or 2 ends here, even when both drivers are registered.
    return nullptr;
}
