#pragma once

#include "fiscal/server_context.h"

#include <QByteArray>
#include <QStringList>
#include <vector>

// The plain, non-hidden files of the input folder from one reading of it, so that a scan
// reads the folder once however many kinds it looks for: a folder that senders fill with
// thousands of other files costs one pass a tick. An unreadable folder has no files.
class InputFolder {
public:
    explicit InputFolder(const QString& folder);
    // The names matching pattern (letter case ignored; "*" and "?" wildcards), in name order
    // as the file system of the original platform lists them.
    QStringList files(const QString& pattern) const;

private:
    std::vector<QByteArray> m_names; // as the file system stores them
};

// One kind of files of the folder (InputFolder(folder).files(pattern)).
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
