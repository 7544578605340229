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
// or deletes it when the archive already holds that name. True when the file has left the
// input folder; a failure is logged and the file stays.
bool archiveInputFile(ServerContext& ctx, const QString& name, const ArchiveTexts& texts);
