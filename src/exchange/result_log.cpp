#include "exchange/result_log.h"

#include "common/cp1251.h"
#include "common/file_write.h"

#include <QDir>

QString resultLogPath(const QString& folder, const QString& inputName) {
    return QDir(folder).filePath(inputName.left(inputName.size() - 4) + ".log");
}

void Save_result_log(ServerContext& ctx, const QString& inputName, int code,
                     const QString& message) {
    const QByteArray content = cp1251::encodeLines({QString::number(code), message.trimmed()});
    if (!writeFileWhole(resultLogPath(ctx.settings().CatOut, inputName), content)) {
        ctx.logLine("Невозможно записать файл с результатом пробития чека.");
    }
}
