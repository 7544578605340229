#include "cloud/update_check.h"

#include "cloud/ftp_download.h"
#include "db/deployment_settings.h"
#include "exchange/receipt_file.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {

const QString kVersionFile = QStringLiteral("info.ver");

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
    source.path = kVersionFile;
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

QString offeredVersion(const QByteArray& content) {
    const QStringList lines = receiptFileLines(content);
    if (lines.isEmpty()) {
        throw UpdateError(QStringLiteral("Файл ") + kVersionFile + QStringLiteral(" пуст"));
    }
    const QString version = lines.first().trimmed();
    if (version.isEmpty()) {
        throw UpdateError(QStringLiteral("В файле ") + kVersionFile +
                          QStringLiteral(" нет номера версии"));
    }
    return version;
}

} // namespace

bool checkForUpdate(ServerContext& ctx) {
    if (deploymentValue(ctx.sql(), DeploymentKey::UpdateHost).trimmed().isEmpty()) {
        return false;
    }
    const QString localCopy = QDir(ctx.dataDir).filePath(kVersionFile);
    try {
        QFile::remove(localCopy);
        const QByteArray content = download(ctx);
        saveLocalCopy(localCopy, content);
        return offeredVersion(content) != ctx.programVersion.trimmed();
    } catch (const UpdateError& e) {
        ctx.logLine("Ошибка получения информации об обновлении. " + e.message());
        return false;
    }
}
