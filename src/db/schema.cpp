#include "db/schema.h"

#include "db/sql_util.h"
#include "db/transaction.h"

#include <QSqlError>
#include <QSqlQuery>
#include <array>

namespace schema {
namespace {

// Kept in ascending version order, because migrate records each applied step's version as the new
// current one; an entry out of order would be skipped or recorded wrongly.
constexpr std::array kSteps{
    Step{1, &createVersion1},
    Step{2, &createVersion2},
    Step{3, &createVersion3},
    Step{4, &createVersion4},
    Step{5, &createVersion5},
    Step{6, &createVersion6},
    Step{7, &createVersion7},
    Step{8, &createVersion8},
    Step{9, &createVersion9},
};

bool setUserVersion(const QSqlDatabase& db, int version, QString* error) {
    // PRAGMA takes no bound parameters; the value is the program's own constant.
    return sqlutil::exec(db, QStringLiteral("PRAGMA user_version = %1").arg(version), error);
}

} // namespace

int userVersion(const QSqlDatabase& db, QString* error) {
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        if (error) {
            *error = QStringLiteral("Не удалось прочитать версию базы данных: ") +
                     query.lastError().text();
        }
        // -1 signals failure; migrate treats any negative version as an error.
        return -1;
    }
    return query.value(0).toInt();
}

bool migrate(const QSqlDatabase& db, const QString& dataDir, int targetVersion, QString* error) {
    int version = userVersion(db, error);
    if (version < 0) {
        return false;
    }
    if (version == targetVersion) {
        return true;
    }
    if (version > targetVersion) {
        if (error) {
            *error = QStringLiteral("База данных создана более новой версией программы "
                                    "(версия схемы %1, поддерживается %2)")
                         .arg(version)
                         .arg(targetVersion);
        }
        return false;
    }

    Transaction transaction(db);
    if (!transaction.isActive()) {
        if (error) {
            *error = transaction.error();
        }
        return false;
    }
    // Another process may have migrated the file while this one waited for the write lock.
    version = userVersion(db, error);
    if (version < 0) {
        return false;
    }
    const StepContext context{db, dataDir};
    // A step runs only when its version is above the file's and not above the target. For example,
    // going from 3 to a target of 5 runs steps 4 and 5 in order, and version ends at 5.
    for (const Step& step : kSteps) {
        if (step.version <= version || step.version > targetVersion) {
            continue;
        }
        if (!step.apply(context, error)) {
            // Returning here leaves the transaction uncommitted, so the changes of earlier steps
            // are not kept.
            return false;
        }
        version = step.version;
    }
    // A target beyond the last listed step leaves version short of it. This is refused rather than
    // stamping a version whose tables were never created.
    if (version != targetVersion) {
        if (error) {
            *error = QStringLiteral("Нет шага обновления схемы базы данных до версии %1")
                         .arg(targetVersion);
        }
        return false;
    }
    if (!setUserVersion(db, version, error)) {
        return false;
    }
    if (!transaction.commit()) {
        if (error) {
            *error = transaction.error();
        }
        return false;
    }
    return true;
}

} // namespace schema
