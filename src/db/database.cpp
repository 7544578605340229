#include "db/database.h"

#include "common/safe_file.h"
#include "db/schema.h"
#include "db/sql_util.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

constexpr int kBusyTimeoutMs = 5000;
// The page cache of one connection, in KiB (SQLite's default is 2,000 KiB). The work of a
// receipt touches the upper levels of the indexes and the last pages of the tables; the rest
// of the file is read again from the system's file cache when a query needs it. A larger cache
// only fills with the pages of a growing file and stays full for the process's life.
constexpr int kPageCacheKiB = 512;

void setError(QString* error, const QString& text) {
    if (error) {
        *error = text;
    }
}

QSqlDatabase addSqliteConnection(const QString& connectionName, const QString& filePath) {
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(filePath);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeoutMs));
    return db;
}

// The steps of repair that run on a connection of their own, with the work connection
// closed: check, compact into tmpPath, and take the file out of WAL mode. Leaving WAL mode
// needs the only connection to the file, so it fails (rather than waits) while another
// connection, of this process or another, has the file open: swapping the file under an open
// connection would send its later writes into the replaced file. Leaving WAL mode also merges
// and removes the -wal and -shm files, so the swap leaves no stale ones beside the new file.
bool checkAndCompact(const QString& filePath, const QString& tmpPath, const QString& connectionName,
                     QString* error) {
    bool ok = false;
    {
        QSqlDatabase db = addSqliteConnection(connectionName, filePath);
        ok = [&] {
            if (!db.open()) {
                setError(error, QStringLiteral("Не удалось открыть базу данных: ") +
                                    db.lastError().text());
                return false;
            }
            QSqlQuery check(db);
            if (!check.exec(QStringLiteral("PRAGMA integrity_check"))) {
                setError(error, QStringLiteral("Проверка целостности базы данных не выполнена: ") +
                                    check.lastError().text());
                return false;
            }
            QStringList problems;
            while (check.next()) {
                const QString line = check.value(0).toString();
                if (line != QLatin1String("ok") && problems.size() < 5) {
                    problems << line;
                }
            }
            if (!problems.isEmpty()) {
                setError(error, QStringLiteral("База данных повреждена: ") + problems.join(u"; "));
                return false;
            }
            check.finish();

            QFile::remove(tmpPath);
            QSqlQuery vacuum(db);
            vacuum.prepare(QStringLiteral("VACUUM INTO :path"));
            vacuum.bindValue(QStringLiteral(":path"), tmpPath);
            if (!vacuum.exec()) {
                setError(error, QStringLiteral("Не удалось сжать базу данных: ") +
                                    vacuum.lastError().text());
                return false;
            }
            vacuum.finish();

            QString ignored;
            sqlutil::exec(db, QStringLiteral("PRAGMA busy_timeout = 0"), &ignored);
            QSqlQuery mode(db);
            if (!mode.exec(QStringLiteral("PRAGMA journal_mode = DELETE")) || !mode.next() ||
                mode.value(0).toString().compare(QLatin1String("delete"), Qt::CaseInsensitive) !=
                    0) {
                setError(error, QStringLiteral("База данных открыта другим соединением, "
                                               "восстановление невозможно"));
                return false;
            }
            return true;
        }();
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    return ok;
}

bool replaceFile(const QString& from, const QString& to, QString* error) {
    std::error_code ec;
    // Replaces the target in one step, so there is never a moment without a database file.
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), ec);
    if (ec) {
        setError(error, QStringLiteral("Не удалось заменить файл базы данных: ") +
                            QString::fromLocal8Bit(ec.message().c_str()));
        return false;
    }
    return true;
}

// The database holds cashiers' passwords and customers' contacts: its file and the SQLite
// files beside it (made with the database file's mode) are the user's alone, whatever the
// umask was when an earlier version made them.
void keepPrivate(const QString& filePath) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const QByteArray path = QFile::encodeName(filePath + QLatin1String(suffix));
        struct stat st {};
        if (::stat(path.constData(), &st) == 0 && (st.st_mode & 077) != 0 &&
            st.st_uid == ::geteuid()) {
            ::chmod(path.constData(), st.st_mode & 0700);
        }
    }
}

bool connectionTaken(const QString& connectionName, QString* error) {
    if (!QSqlDatabase::contains(connectionName)) {
        return false;
    }
    setError(error,
             QStringLiteral("Соединение с базой данных \"%1\" уже открыто").arg(connectionName));
    return true;
}

} // namespace

Database::Database(QString filePath, QString dataDir, QString connectionName)
    : m_filePath(std::move(filePath))
    , m_dataDir(std::move(dataDir))
    , m_connectionName(std::move(connectionName)) {}

Database::~Database() {
    sqlutil::CachedQuery::dropFor(m_connectionName);
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isValid()) {
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

std::unique_ptr<Database> Database::open(const QString& filePath, const QString& dataDir,
                                         const QString& connectionName, QString* error) {
    if (connectionTaken(connectionName, error)) {
        return nullptr;
    }
    const QString dir = QFileInfo(filePath).absolutePath();
    if (!QDir().mkpath(dir)) {
        setError(error, QStringLiteral("Не удалось создать папку базы данных: ") + dir);
        return nullptr;
    }
    addSqliteConnection(connectionName, filePath);
    std::unique_ptr<Database> database(new Database(filePath, dataDir, connectionName));
    if (!database->openConnection(error)) {
        return nullptr;
    }
    return database;
}

std::unique_ptr<Database> Database::openReadOnly(const QString& filePath,
                                                 const QString& connectionName, QString* error) {
    if (connectionTaken(connectionName, error)) {
        return nullptr;
    }
    if (!QFileInfo::exists(filePath)) {
        setError(error, QStringLiteral("Нет файла базы данных: ") + filePath);
        return nullptr;
    }
    QSqlDatabase db = addSqliteConnection(connectionName, filePath);
    db.setConnectOptions(
        QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1;QSQLITE_OPEN_READONLY").arg(kBusyTimeoutMs));
    std::unique_ptr<Database> database(new Database(filePath, QString(), connectionName));
    database->m_readOnly = true;
    if (!database->openConnection(error)) {
        return nullptr;
    }
    return database;
}

QSqlDatabase Database::connection() const {
    return QSqlDatabase::database(m_connectionName, false);
}

int Database::schemaVersion() const {
    return schema::userVersion(connection(), nullptr);
}

bool Database::openConnection(QString* error) {
    QSqlDatabase db = connection();
    if (!db.isOpen() && !db.open()) {
        setError(error, QStringLiteral("Не удалось открыть базу данных %1: %2")
                            .arg(m_filePath, db.lastError().text()));
        return false;
    }
    QString failure;
    // PRAGMA takes no bound parameters; the value is the program's own constant.
    sqlutil::exec(db, QStringLiteral("PRAGMA cache_size = -%1").arg(kPageCacheKiB), &failure);
    if (m_readOnly) {
        // The writers keep the file in WAL mode; a reader only waits for their locks.
        return true;
    }
    // WAL lets the work connection and the windows' connections read while one writes.
    if (!sqlutil::exec(db, QStringLiteral("PRAGMA busy_timeout = %1").arg(kBusyTimeoutMs),
                       &failure) ||
        !sqlutil::exec(db, QStringLiteral("PRAGMA journal_mode = WAL"), &failure) ||
        !schema::migrate(db, m_dataDir, kSchemaVersion, &failure)) {
        setError(error,
                 QStringLiteral("Не удалось открыть базу данных %1: %2").arg(m_filePath, failure));
        db.close();
        return false;
    }
    keepPrivate(m_filePath);
    sqlutil::CachedQuery::keepFor(m_connectionName);
    return true;
}

void Database::close() {
    sqlutil::CachedQuery::dropFor(m_connectionName);
    QSqlDatabase db = connection();
    if (db.isOpen()) {
        db.close();
    }
}

bool Database::reopen(QString* error) {
    return openConnection(error);
}

bool Database::repair(QString* error) {
    const QString tmpPath = m_filePath + QStringLiteral(".tmp");
    sqlutil::CachedQuery::dropFor(m_connectionName); // kept statements go before the checkpoint
    if (!m_readOnly && connection().isOpen()) {
        QString ignored;
        sqlutil::exec(connection(), QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"), &ignored);
    }
    close();

    QString failure;
    bool ok = checkAndCompact(m_filePath, tmpPath, m_connectionName + QStringLiteral("-repair"),
                              &failure) &&
              replaceFile(tmpPath, m_filePath, &failure) &&
              // The swap is durable before anything is written into the new file.
              safefile::Folder(QFileInfo(m_filePath).absolutePath()).sync(&failure);
    if (!ok) {
        QFile::remove(tmpPath);
    }

    QString reopenFailure;
    if (!reopen(&reopenFailure)) {
        failure =
            failure.isEmpty() ? reopenFailure : failure + QStringLiteral("; ") + reopenFailure;
        ok = false;
    }
    if (!ok) {
        setError(error, failure);
    }
    return ok;
}
