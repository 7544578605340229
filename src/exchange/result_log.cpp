#include "exchange/result_log.h"

#include "common/cp1251.h"
#include "common/file_write.h"
#include "common/text_escape.h"

#include <QDir>

QString resultLogPath(const QString& folder, const QString& inputName) {
    return QDir(folder).filePath(inputName.left(inputName.size() - 4) + ".log");
}

void Save_result_log(ServerContext& ctx, const QString& inputName, int code,
                     const QString& message) {
    // The message may quote the input: a line break in it would forge a line of the answer.
    const QByteArray content =
        cp1251::encodeLines({QString::number(code), escapeControls(message.trimmed())});
    const QString path = resultLogPath(ctx.settings().CatOut, inputName);
    QString error;
    if (!writeFileWhole(path, content, &error)) {
        ctx.logLine("Невозможно записать файл с результатом пробития чека.");
        ctx.logLine("Файл - " + QDir::toNativeSeparators(path) + ": " + error);
    }
}
