#pragma once

#include "fiscal/server_context.h"

// Path of the result file that answers input file name in folder: the name without its last
// four characters (".txt") followed by ".log".
QString resultLogPath(const QString& folder, const QString& inputName);

// Writes the two-line answer (code, trimmed message with its control characters escaped;
// Windows-1251, CR LF, no BOM) into the result folder CatOut, replacing an earlier one, never
// through a link (file_write.h), and durably. A file that cannot be written is logged with
// the reason and processing goes on.
void Save_result_log(ServerContext& ctx, const QString& inputName, int code,
                     const QString& message);
