#pragma once

#include "fiscal/server_context.h"

#include <QStringList>

// Names of the plain, non-hidden files in folder matching pattern (letter case ignored), in
// name order as the file system of the original platform lists them. An unreadable folder
// gives an empty list.
QStringList listInputFiles(const QString& folder, const QString& pattern);

// The later steps of a scan, supplied by the features that own them; empty ones do nothing.
struct ScanHandlers {
    std::function<void(ServerContext&, const QStringList&)> reports;
    std::function<void(ServerContext&, const QStringList&)> corrections;
    std::function<void(ServerContext&, const QStringList&)> orders;
};

// One scan of the input folder: receipts, reports, corrections and, with cloud exchange on,
// orders, each kind listed only when its turn comes.
void Scan_folder(ServerContext& ctx, const ScanHandlers& handlers = {});
