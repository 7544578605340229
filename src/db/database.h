#pragma once

#include <QSqlDatabase>
#include <QString>
#include <memory>

// The local database: one SQLite file (DIR/db.sqlite). Each thread that touches it opens its
// own Database under its own connection name (the work thread one, the GUI grids another).
// WAL mode and a busy time-out let them share the file. A Database is used only on the thread
// that opened it (a QtSql rule). Texts are stored as UTF-8; see schema_v1.cpp for the types.
class Database {
public:
    static constexpr int kSchemaVersion = 9;

    // Opens the file, creating it with the full schema, lookup rows, a default settings row
    // and one emulated registrar when it is new, and migrating an older schema forward.
    // dataDir is where the default folders of the settings row point. nullptr on failure.
    static std::unique_ptr<Database> open(const QString& filePath, const QString& dataDir,
                                          const QString& connectionName, QString* error);
    // A connection that only reads (the windows' grids): no schema step, no write lock ever
    // taken, so it never holds up the work connection. The file must exist; nullptr on failure.
    static std::unique_ptr<Database> openReadOnly(const QString& filePath,
                                                  const QString& connectionName, QString* error);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QSqlDatabase connection() const;
    QString filePath() const { return m_filePath; }
    int schemaVersion() const;

    // Closes the connection and keeps its name, so that handles taken from connection() work
    // again after reopen(); meanwhile their statements fail. For the connections that a
    // repair of the file (by another Database of this process) needs closed.
    void close();
    // Opens the closed connection again, on the file now under the path. False with *error.
    bool reopen(QString* error);

    // Integrity check, compaction into "<file>.tmp", swap of the files, then the database is
    // opened again so nothing is left closed. On failure the original file is kept and
    // opened, and *error says why. It refuses while any other connection (another Database
    // of this process, or another process) has the file open, since that connection would go
    // on writing into the replaced file: close the others first (close(), then reopen()).
    bool repair(QString* error);

private:
    Database(QString filePath, QString dataDir, QString connectionName);
    bool openConnection(QString* error);

    QString m_filePath;
    QString m_dataDir;
    QString m_connectionName;
    bool m_readOnly = false;
};
