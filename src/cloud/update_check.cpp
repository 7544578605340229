#include "cloud/update_check.h"

#include "cloud/ftp_download.h"
#include "cloud/version_file.h"
#include "db/deployment_settings.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

class UpdateError {
public:
    explicit UpdateError(QString message)
        : m_message(std::move(message)) {}
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

QByteArray download(ServerContext& ctx) {
    const QSqlDatabase db = ctx.sql();
    FtpSource source;
    source.host = deploymentValue(db, DeploymentKey::UpdateHost).trimmed();
    source.port = deploymentValue(db, DeploymentKey::UpdatePort).trimmed().toInt();
    source.user = deploymentValue(db, DeploymentKey::UpdateUser);
    source.password = deploymentValue(db, DeploymentKey::UpdatePassword);
    source.path = kVersionFileName;
    if (source.port <= 0 || source.port > 65535) {
        throw UpdateError(QStringLiteral("Неверный порт сервера обновлений"));
    }
    const FtpDownload result = downloadFtpFile(source);
    if (!result.content) {
        throw UpdateError(result.error);
    }
    return *result.content;
}

void saveLocalCopy(const QString& path, const QByteArray& content) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit()) {
        throw UpdateError(QStringLiteral("Не удалось записать файл - ") +
                          QDir::toNativeSeparators(path) + " (" + file.errorString() + ")");
    }
}

} // namespace

bool checkForUpdate(ServerContext& ctx) {
    if (deploymentValue(ctx.sql(), DeploymentKey::UpdateHost).trimmed().isEmpty()) {
        return false;
    }
    const QString localCopy = QDir(ctx.dataDir).filePath(kVersionFileName);
    try {
        QFile::remove(localCopy);
        const QByteArray content = download(ctx);
        saveLocalCopy(localCopy, content);
        QString reason;
        const std::optional<QString> version = offeredVersion(content, &reason);
        if (!version) {
            throw UpdateError(reason);
        }
        return *version != ctx.programVersion.trimmed();
    } catch (const UpdateError& e) {
        ctx.logLine("Ошибка получения информации об обновлении. " + e.message());
        return false;
    }
}
