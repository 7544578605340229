/*
 * Finds and prepares the data folder. defaultPath picks its location, and restrictNewFileModes
 * sets the umask each program uses. prepare creates the folder tree, removes others' access from
 * it and proves that it can be written.
 */
#include "common/data_dir.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <sys/stat.h>
#include <unistd.h>

namespace datadir {

QString defaultPath() {
    const QString fromEnv = qEnvironmentVariable("TAMBLO_CHECK_HOME");
    if (!fromEnv.isEmpty()) {
        return fromEnv;
    }
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    // When the platform gives no writable data location, the home folder is used as the base,
    // giving HOME/tamblo-check.
    return QDir(base.isEmpty() ? QDir::homePath() : base).filePath(u"tamblo-check"_qs);
}

// With mask 027, a new file requested with 0666 gets 0640, and a new folder requested with 0777
// gets 0750.
void restrictNewFileModes() {
    ::umask(027);
}

namespace {

// Takes others' access away from a folder that an earlier version made with the system's
// default modes; the owner's and the group's stay as they are.
void closeToOthers(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    // lstat does not follow a link, so a link of that name is left alone. Only a folder owned by
    // this effective user that gives others some access is changed: 0755 becomes 0750 through the
    // mask 07770, which keeps the special bits.
    if (::lstat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_IRWXO) &&
        st.st_uid == ::geteuid()) {
        ::chmod(path.constData(), st.st_mode & 07770);
    }
}

} // namespace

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
        closeToOthers(root.filePath(QString::fromLatin1(sub)));
    }
    closeToOthers(dir);
    // The temporary file is deleted when probe goes out of scope. Only DIR itself is tested for
    // writing, not its sub-folders.
    QTemporaryFile probe(root.filePath(u".write-test-XXXXXX"_qs));
    if (!probe.open()) {
        *error = QString("Нет доступа на запись в папку данных ") + dir;
        return false;
    }
    return true;
}

} // namespace datadir
