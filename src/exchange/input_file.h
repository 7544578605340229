#pragma once

#include "fiscal/server_context.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Taking an input file of the input folder (CatIN) for processing, the same for receipt,
// report, correction and order files.

// The folder, inside the input folder, where files over the size limit are put aside.
inline const QString kRefusedFolder = QStringLiteral("refused");

// The largest input file read, in bytes: the deployment setting INPUT_MAX_BYTES (1 MiB when
// it is not a positive number).
qint64 inputSizeLimit(ServerContext& ctx);

// The content of input file name, or nullopt when it is not to be processed now:
//   - gone since the scan (its sender took it back): nothing is said;
//   - not a regular file (a link or a device put there since the scan): refused with a line
//     and left alone; it is never opened;
//   - over the size limit: answered -1 with a line naming the limit, and moved into
//     CatIN/refused/ (a name already there gets a numbered one), so that it is not read again.
//     Nothing of it is read: a file of any size costs neither memory nor time.
// Throws InputFileError when the file cannot be read (the batch frame's failure).
std::optional<QByteArray> takeInputFile(ServerContext& ctx, const QString& name);
