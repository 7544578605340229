#include "exchange/result_log.h"

#include "common/cp1251.h"

#include <QDir>
#include <QSaveFile>

QString resultLogPath(const QString& folder, const QString& inputName) {
    return QDir(folder).filePath(inputName.left(inputName.size() - 4) + ".log");
}

void Save_result_log(ServerContext& ctx, const QString& inputName, int code,
                     const QString& message) {
    const QByteArray content = cp1251::encodeLines({QString::number(code), message.trimmed()});
    // Written whole or not at all: a sender never reads half an answer.
    QSaveFile file(resultLogPath(ctx.settings().CatOut, inputName));
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() ||
        !file.commit()) {
        ctx.logLine("Невозможно записать файл с результатом пробития чека.");
    }
}
