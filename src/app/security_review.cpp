/*
 * Logs start-up warnings about how secrets are kept: every line from the stored-secrets review, a
 * warning when the cipher key file lies inside the data folder, and the cloud TLS warning when one
 * is returned.
 */
#include "app/security_review.h"

#include "cloud/cloud_connection.h"
#include "db/secret_cipher.h"
#include "db/stored_secrets.h"

#include <QDir>
#include <QFileInfo>

namespace {

// Compares canonical paths so that symlinks cannot hide the key inside the folder. A file
// directory that does not exist falls back to its plain absolute path, and a data folder that does
// not exist gives false. The added '/' keeps /data2 from counting as inside /data.
bool isInside(const QString& path, const QString& folder) {
    const QString file = QFileInfo(path).absoluteFilePath();
    const QString root = QDir(QFileInfo(folder).absoluteFilePath()).canonicalPath();
    const QString canonical = QFileInfo(QFileInfo(file).absolutePath()).canonicalFilePath();
    const QString where = canonical.isEmpty() ? QFileInfo(file).absolutePath() : canonical;
    return !root.isEmpty() && (where == root || where.startsWith(root + u'/'));
}

} // namespace

void logSecurityReview(ServerContext& ctx) {
    for (const QString& line : reviewStoredSecrets(ctx.sql())) {
        ctx.logLine(line);
    }
    const QString key = secret::keyFilePath();
    if (isInside(key, ctx.dataDir)) {
        ctx.logLine(QStringLiteral("Внимание! Ключ секретов %1 лежит в папке данных: любая копия "
                                   "папки содержит и ключ, и зашифрованные им пароли. Храните его "
                                   "вне папки данных (%2 или TAMBLO_CHECK_KEY_FILE)")
                        .arg(QDir::toNativeSeparators(key), secret::serviceKeyFile()));
    }
    if (const std::optional<QString> warning = cloudTlsWarning(ctx.sql())) {
        ctx.logLine(*warning);
    }
}
