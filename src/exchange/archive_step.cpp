#include "exchange/archive_step.h"

#include <QDir>
#include <QFile>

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
    if (QFile::exists(target)) {
        ctx.logLine(texts.exists + shownTarget + " уже есть в архиве");
        if (!QFile::remove(source)) {
            ctx.logLine("Не удалось удалить файл - " + QDir::toNativeSeparators(source));
            return false;
        }
        return true;
    }
    if (!QFile::rename(source, target)) {
        ctx.logLine("Не удалось перенести в архив файл - " + QDir::toNativeSeparators(source));
        return false;
    }
    return true;
}
