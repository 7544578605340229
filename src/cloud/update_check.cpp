/*
 * Checks the update server for a newer program version. checkForUpdate reads the host from the
 * deployment settings and removes the earlier local copy. downloadFirstLine then fetches the
 * version file over FTP from the source updateSource builds, writing it to disk while keeping only
 * its first line. offeredVersion turns that line into a version, which is compared with the
 * program's own. Every failure inside is an UpdateError, caught only in checkForUpdate and turned
 * into one log line and false.
 */
#include "cloud/update_check.h"

#include "cloud/ftp_download.h"
#include "cloud/version_file.h"
#include "common/safe_file.h"
#include "db/deployment_settings.h"

#include <QDir>

namespace {

// Local to this file, so checkForUpdate catches and logs only the failures raised here.
class UpdateError {
public:
    explicit UpdateError(QString message)
        : m_message(std::move(message)) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

FtpSource updateSource(ServerContext& ctx) {
    const QSqlDatabase db = ctx.sql();
    FtpSource source;
    source.host = deploymentValue(db, DeploymentKey::UpdateHost).trimmed();
    source.port = deploymentValue(db, DeploymentKey::UpdatePort).trimmed().toInt();
    source.user = deploymentValue(db, DeploymentKey::UpdateUser);
    source.password = deploymentValue(db, DeploymentKey::UpdatePassword);
    source.path = kVersionFileName;
    // A missing or non-numeric UPDATE_PORT reads as 0 through toInt and is refused here, before
    // any connection.
    if (source.port <= 0 || source.port > 65535) {
        throw UpdateError(QStringLiteral("Неверный порт сервера обновлений"));
    }
    return source;
}

// Downloads the version file into the local copy as it arrives (replacing an earlier copy once
// it is whole) and returns its first line: nothing more of it is kept in memory.
QByteArray downloadFirstLine(ServerContext& ctx) {
    const FtpSource source = updateSource(ctx);
    safefile::Writer copy(ctx.dataDir, kVersionFileName);
    QString error;
    if (!copy.open(&error)) {
        throw UpdateError(QStringLiteral("Не удалось записать файл - ") +
                          QDir::toNativeSeparators(QDir(ctx.dataDir).filePath(kVersionFileName)) +
                          " (" + error + ")");
    }
    QByteArray firstLine;
    bool lineEnded = false;
    const FtpDownload result =
        downloadFtpFile(source, kVersionFileMaxBytes, [&](const char* data, qsizetype size) {
            // The first line can span chunks. With chunks "1.2" and ".3\r\n...", the first appends
            // "1.2" and leaves lineEnded false, and the second appends ".3" and stops at CR,
            // giving "1.2.3". Later chunks are only written to disk.
            if (!lineEnded) {
                const QByteArrayView chunk(data, size);
                qsizetype end = 0;
                while (end < size && chunk[end] != '\n' && chunk[end] != '\r') {
                    ++end;
                }
                firstLine.append(data, end);
                lineEnded = end < size;
            }
            return copy.write(data, size, &error);
        });
    if (!result.done) {
        // When the writer set a reason, it is reported in place of the download's own.
        throw UpdateError(error.isEmpty() ? result.error : error);
    }
    // Committed only after the whole file has arrived, so an earlier copy is replaced only by a
    // complete one.
    if (!copy.commit(&error)) {
        throw UpdateError(QStringLiteral("Не удалось записать файл - ") +
                          QDir::toNativeSeparators(QDir(ctx.dataDir).filePath(kVersionFileName)) +
                          " (" + error + ")");
    }
    return firstLine;
}

} // namespace

bool checkForUpdate(ServerContext& ctx) {
    if (deploymentValue(ctx.sql(), DeploymentKey::UpdateHost).trimmed().isEmpty()) {
        return false;
    }
    try {
        QString error;
        // The removal's error is ignored. Removing first means a failed check leaves no copy from
        // an earlier run.
        safefile::removeFile(safefile::Folder(ctx.dataDir), kVersionFileName, &error);
        const QByteArray firstLine = downloadFirstLine(ctx);
        QString reason;
        const std::optional<QString> version = offeredVersion(firstLine, &reason);
        if (!version) {
            throw UpdateError(reason);
        }
        // Any difference counts, so an older version on the server also gives true. Only the
        // program's version is trimmed here, since offeredVersion already trimmed the offered one.
        return *version != ctx.programVersion.trimmed();
    } catch (const UpdateError& e) {
        ctx.logLine("Ошибка получения информации об обновлении. " + e.message());
        return false;
    }
}
