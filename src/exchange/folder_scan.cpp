#include "exchange/folder_scan.h"

#include "common/clock.h"
#include "common/number_format.h"
#include "exchange/check_files.h"

#include <QDir>

QStringList listInputFiles(const QString& folder, const QString& pattern) {
    QDir dir(folder);
    if (folder.isEmpty() || !dir.exists()) {
        return {};
    }
    dir.setNameFilters({pattern});
    dir.setFilter(QDir::Files | QDir::NoDotAndDotDot);
    dir.setSorting(QDir::Name | QDir::IgnoreCase);
    return dir.entryList();
}

void Scan_folder(ServerContext& ctx, const ScanHandlers& handlers) {
    const QString in = ctx.settings().CatIN;

    const QStringList ListCheckFiles = listInputFiles(in, "ch_*.txt");
    if (!ListCheckFiles.isEmpty()) {
        ctx.logLine(" ");
        ctx.logLine(fmt::formatDateTime(nowLocal()));
        ctx.logLine("Есть файлы с чеками.Считываем данные");
        Run_check_files(ctx, ListCheckFiles);
    }

    const QStringList ListReportFiles = listInputFiles(in, "rep_*.txt");
    if (!ListReportFiles.isEmpty()) {
        ctx.logLine("Есть файлы для выполнения отчётов.Считываем данные");
        if (handlers.reports) {
            handlers.reports(ctx, ListReportFiles);
        }
    }

    const QStringList ListCrrFiles = listInputFiles(in, "crr_*.txt");
    if (!ListCrrFiles.isEmpty()) {
        ctx.logLine("Есть файлы с чеками коррекции.Считываем данные");
        if (handlers.corrections) {
            handlers.corrections(ctx, ListCrrFiles);
        }
    }

    if (!ctx.settings().active_cloud) {
        return;
    }
    const QStringList ListOrder = listInputFiles(in, "order_*.txt");
    if (!ListOrder.isEmpty()) {
        ctx.logLine("Есть файлы с заказами.Считываем данные");
        if (handlers.orders) {
            handlers.orders(ctx, ListOrder);
        }
    }
}
