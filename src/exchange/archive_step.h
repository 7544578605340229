#pragma once

#include "fiscal/server_context.h"

// The texts of one kind of input file for the archive step.
struct ArchiveTexts {
    QString moving; // "Переносим в архив файл чека - "
    QString exists; // "Файл чека - "
};

ArchiveTexts receiptArchiveTexts();
ArchiveTexts correctionArchiveTexts();

// Takes a processed input file out of the input folder: moves it into the archive folder,
// or deletes it when the archive already holds that name (any entry, a link too). A move
// replaces nothing and follows no link; across file systems the file is copied into a
// temporary name of the archive, synced and renamed, then removed from the input folder
// (safe_file.h). Both folders are synced before it returns, so a power cut never brings the
// file back into the input folder. True when the file has left the input folder; a failure is
// logged with its reason and the file stays.
bool archiveInputFile(ServerContext& ctx, const QString& name, const ArchiveTexts& texts);
