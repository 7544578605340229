#pragma once

#include "fiscal/server_context.h"

#include <QByteArray>
#include <QStringList>
#include <vector>

// The plain, non-hidden files of the input folder from one reading of it, so that a scan
// reads the folder once however many kinds it looks for: a folder that senders fill with
// thousands of other files costs one pass a tick. An unreadable folder has no files. A link
// is not a plain file, whatever it points to.
class InputFolder {
public:
    explicit InputFolder(const QString& folder);
    // The names matching pattern (letter case ignored; "*" and "?" wildcards), in name order
    // as the file system of the original platform lists them.
    QStringList files(const QString& pattern) const;
    // Likewise the non-hidden entries that are neither plain files nor folders: links,
    // devices, pipes, sockets.
    QStringList others(const QString& pattern) const;

private:
    static QStringList matching(const std::vector<QByteArray>& names, const QString& pattern);

    std::vector<QByteArray> m_names;  // as the file system stores them
    std::vector<QByteArray> m_others; // likewise
};

// The line that refuses an entry named like an input file that is not a plain file.
QString notRegularInputLine(const QString& name);

// One kind of files of the folder (InputFolder(folder).files(pattern)).
QStringList listInputFiles(const QString& folder, const QString& pattern);

// The later steps of a scan, supplied by the features that own them; empty ones do nothing.
struct ScanHandlers {
    std::function<void(ServerContext&, const QStringList&)> reports;
    std::function<void(ServerContext&, const QStringList&)> corrections;
    std::function<void(ServerContext&, const QStringList&)> orders;
};

// One scan of the input folder: receipts, reports, corrections and, with cloud exchange on,
// orders, each kind listed only when its turn comes. Entries named like input files that are
// not plain files (links, devices) are refused with a line once while they stay, and left
// alone.
void Scan_folder(ServerContext& ctx, const ScanHandlers& handlers = {});
