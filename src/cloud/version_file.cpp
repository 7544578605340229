/*
 * Turns the raw bytes of the version file into the version string. It looks only at the first line
 * that receiptFileLines returns and trims it: "  2.4.1  " followed by "notes" gives "2.4.1".
 */
#include "cloud/version_file.h"

#include "exchange/receipt_file.h"

std::optional<QString> offeredVersion(const QByteArray& content, QString* error) {
    const QStringList lines = receiptFileLines(content);
    if (lines.isEmpty()) {
        *error = QStringLiteral("Файл ") + kVersionFileName + QStringLiteral(" пуст");
        return std::nullopt;
    }
    const QString version = lines.first().trimmed();
    if (version.isEmpty()) {
        *error =
            QStringLiteral("В файле ") + kVersionFileName + QStringLiteral(" нет номера версии");
        return std::nullopt;
    }
    return version;
}
