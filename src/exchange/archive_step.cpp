/*
 * Moves a processed input file from CatIN into CatOutArh through safefile, logging each step with
 * the texts of its file kind; when the archive already holds the name, the input copy is only
 * deleted.
 */
#include "exchange/archive_step.h"

#include "common/safe_file.h"

#include <QDir>

ArchiveTexts receiptArchiveTexts() {
    return {"Переносим в архив файл чека - ", "Файл чека - "};
}

ArchiveTexts correctionArchiveTexts() {
    return {"Переносим в архив файл чека - ", "Файл чека коррекции - "};
}

bool archiveInputFile(ServerContext& ctx, const QString& name, const ArchiveTexts& texts) {
    const SettingsRecord settings = ctx.settings();
    const QString source = QDir(settings.CatIN).filePath(name);
    const QString target = QDir(settings.CatOutArh).filePath(name);
    const QString shownTarget = QDir::toNativeSeparators(target);
    ctx.logLine(texts.moving + shownTarget);
    const safefile::Folder in(settings.CatIN);
    const safefile::Folder archive(settings.CatOutArh);
    QString error;
    // Any entry of that name counts as there, a link too: nothing is written through it.
    const safefile::Moved moved = safefile::moveFile(in, name, archive, name, &error);
    // The archive entry is kept and the input copy deleted, so the file still leaves the input
    // folder and the call counts as success.
    if (moved == safefile::Moved::TargetExists) {
        ctx.logLine(texts.exists + shownTarget + " уже есть в архиве");
        if (!safefile::removeFile(in, name, &error)) {
            ctx.logLine("Не удалось удалить файл - " + QDir::toNativeSeparators(source) + ": " +
                        error);
            return false;
        }
        return true;
    }
    // Only Failed is an error here; any other outcome returns true.
    if (moved == safefile::Moved::Failed) {
        ctx.logLine("Не удалось перенести в архив файл - " + QDir::toNativeSeparators(source) +
                    ": " + error);
        return false;
    }
    return true;
}
