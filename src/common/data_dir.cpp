#include "common/data_dir.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace datadir {

QString defaultPath() {
    const QString fromEnv = qEnvironmentVariable("TAMBLO_CHECK_HOME");
    if (!fromEnv.isEmpty()) {
        return fromEnv;
    }
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(base.isEmpty() ? QDir::homePath() : base).filePath(u"tamblo-check"_qs);
}

bool prepare(const QString& dir, QString* error) {
    static const char* const kSubFolders[] = {"in",  "archive", "out",  "z",
                                              "web", "mobile",  "logs", "registrars"};
    QDir root(dir);
    if (!root.mkpath(u"."_qs)) {
        *error = QString("Не удаётся создать папку данных ") + dir;
        return false;
    }
    for (const char* sub : kSubFolders) {
        if (!root.mkpath(QString::fromLatin1(sub))) {
            *error = QString("Не удаётся создать папку ") + root.filePath(QString::fromLatin1(sub));
            return false;
        }
    }
    QTemporaryFile probe(root.filePath(u".write-test-XXXXXX"_qs));
    if (!probe.open()) {
        *error = QString("Нет доступа на запись в папку данных ") + dir;
        return false;
    }
    return true;
}

} // namespace datadir
