/*
 * Runs shift reports on one registrar. ZReport looks the registrar up, prepares it for a document
 * and hands the Z report to the routine for its make, logging whatever escapes. XReport prints an
 * interim report on Shtrih-M registrars only, through runOnShtrihRegistrar.
 */
#include "exchange/shift_report.h"

#include "db/pos_record.h"
#include "exchange/report_registrar.h"
#include "exchange/z_report.h"
#include "fiscal/document_readiness.h"

void ZReport(ServerContext& ctx, int num_pos, const ZReportOrigin& origin) {
    try {
        const std::optional<PosRecord> pos = findPos(ctx.sql(), num_pos);
        // Makes other than 1 (Shtrih-M) and 2 (ATOL) are skipped without a log line.
        if (!pos || (pos->type_pos != 1 && pos->type_pos != 2)) {
            return;
        }
        // Settles the storage's open entries and cancels what another path left open.
        const Readiness ready = prepareForDocument(ctx, *pos);
        // A registrar not ready for a document gets no report; the log line says why.
        if (!ready.ready()) {
            ctx.logLine(notReadyLine(num_pos, ready, QStringLiteral("Z-отчёт не выполнен")));
            return;
        }
        if (pos->type_pos == 1) {
            zReportShtrih(ctx, *pos, origin, ready.storage);
        } else if (pos->type_pos == 2) {
            zReportAtol(ctx, *pos, origin, ready.storage);
        }
    } catch (const std::exception& e) {
        // Each make guards its own steps; this is what escapes them (a failing journal).
        ctx.logLine("Касса № " + QString::number(num_pos) + ". Ошибка Z-отчёта - " +
                    QString::fromUtf8(e.what()));
    }
}

// The overload for callers with no origin to pass: a default ZReportOrigin.
void ZReport(ServerContext& ctx, int num_pos) {
    ZReport(ctx, num_pos, ZReportOrigin());
}

void XReport(ServerContext& ctx, int num_pos) {
    const std::optional<PosRecord> pos = findPos(ctx.sql(), num_pos);
    if (!pos || pos->type_pos != 1) {
        return;
    }
    // The readiness result is not checked: the X report runs whatever it says.
    prepareForDocument(ctx, *pos, DocumentUse::Service);
    runOnShtrihRegistrar(
        ctx, *pos,
        [&](ShtrihDriver& drv) {
            drv.props().password = ctx.adminPassword();
            const int code = drv.PrintReportWithoutCleaning();
            // The X report says what the Z report says.
            ctx.logLine("Результат Z-отчёта - " + QString::number(code));
            // Only a code of 0 logs the report as done.
            if (code == 0) {
                logReportDone(ctx, *pos);
            }
        },
        [&](const QString&) { ctx.logLine(shiftNotClosedLine(*pos)); });
}
