/*
 * Takes an input file from CatIN for processing under a size limit. takeInputFile asks
 * safefile::readFile for the content and returns it only on success. A missing file gives nullopt
 * silently, a non-regular entry gives a log line, and an oversized one goes through
 * refuseTooLarge, which answers -1 and moves the file into the refused folder via putAside. Any
 * other read failure throws InputFileError.
 */
#include "exchange/input_file.h"

#include "common/safe_file.h"
#include "db/deployment_settings.h"
#include "exchange/folder_scan.h"
#include "exchange/receipt_file.h"
#include "exchange/result_log.h"

#include <QDir>

namespace {

// 1024 * 1024 = 1048576 bytes, used when INPUT_MAX_BYTES is unset or not a positive number.
constexpr qint64 kDefaultSizeLimit = 1024 * 1024;
constexpr int kAsideAttempts = 100;

// Moves the file into CatIN/refused/, under its own name or, when that is taken, the first
// free "<name>.<n>". The path it went to, or nullopt with *error.
std::optional<QString> putAside(const safefile::Folder& in, const QString& name, QString* error) {
    const safefile::Folder aside = in.sub(kRefusedFolder, /*create=*/true);
    if (!aside.isOpen()) {
        *error = aside.path() + QStringLiteral(": ") + aside.error();
        return std::nullopt;
    }
    for (int n = 0; n < kAsideAttempts; ++n) {
        // n = 0 keeps the name; later tries give "<name>.1" up to "<name>.99", moving on only
        // while the target is taken. Any other move failure stops at once with moveFile's error.
        const QString target = n == 0 ? name : name + u'.' + QString::number(n);
        switch (safefile::moveFile(in, name, aside, target, error)) {
        case safefile::Moved::Done:
            return QDir(aside.path()).filePath(target);
        case safefile::Moved::TargetExists:
            continue;
        case safefile::Moved::Failed:
            return std::nullopt;
        }
    }
    *error = QStringLiteral("нет свободного имени");
    return std::nullopt;
}

void refuseTooLarge(ServerContext& ctx, const safefile::Folder& in, const QString& name,
                    qint64 size, qint64 limit) {
    const QString limitText = QStringLiteral("%1 байт (настройка INPUT_MAX_BYTES)").arg(limit);
    ctx.logLine(QStringLiteral("Файл - %1 размером %2 байт больше допустимого - %3. Файл не "
                               "обработан")
                    .arg(name)
                    .arg(size)
                    .arg(limitText));
    // The answer is written before the move, so it stands even when the file cannot be put aside;
    // such a file stays in CatIN and is refused again on the next take.
    Save_result_log(ctx, name, -1,
                    QStringLiteral("Файл больше допустимого размера - ") + limitText +
                        QStringLiteral(". Файл не обработан"));
    QString error;
    if (const auto path = putAside(in, name, &error)) {
        ctx.logLine("Файл перенесён в " + QDir::toNativeSeparators(*path));
    } else {
        ctx.logLine("Не удалось перенести файл - " + name + " в папку " + kRefusedFolder + ": " +
                    error);
    }
}

} // namespace

qint64 inputSizeLimit(ServerContext& ctx) {
    bool ok = false;
    // Read afresh on every take and trimmed: " 2048 " gives 2048, while "0", "-5" or text give the
    // default.
    const qint64 limit =
        deploymentValue(ctx.sql(), DeploymentKey::InputMaxBytes).trimmed().toLongLong(&ok);
    return ok && limit > 0 ? limit : kDefaultSizeLimit;
}

std::optional<QByteArray> takeInputFile(ServerContext& ctx, const QString& name) {
    const QString folder = ctx.settings().CatIN;
    const safefile::Folder in(folder);
    const qint64 limit = inputSizeLimit(ctx);
    safefile::Read read = safefile::readFile(in, name, limit);
    switch (read.outcome) {
    case safefile::Read::Outcome::Done:
        return std::move(read.content);
    case safefile::Read::Outcome::Missing:
        return std::nullopt; // taken away by its sender since the scan
    case safefile::Read::Outcome::NotRegular:
        ctx.logLine(notRegularInputLine(name));
        return std::nullopt;
    case safefile::Read::Outcome::TooLarge:
        refuseTooLarge(ctx, in, name, read.size, limit);
        return std::nullopt;
    // Leaves the switch for the throw below, which names the full path and the read error.
    case safefile::Read::Outcome::Failed:
        break;
    }
    throw InputFileError(QStringLiteral("Не удалось прочитать файл - ") +
                         QDir(folder).filePath(name) + QStringLiteral(": ") + read.error);
}
