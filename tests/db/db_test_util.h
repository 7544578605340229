#pragma once

#include "db/database.h"
#include "support/temp_dir.h"
#include "support/test_key_file.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>
#include <memory>

// A new database file in a fresh data folder, open under the connection name "test".
class DbTest : public ::testing::Test {
protected:
    void SetUp() override {
        useTestKeyFile();
        db = openDb("test");
    }

    std::unique_ptr<Database> openDb(const QString& connectionName) {
        QString error;
        auto opened = Database::open(dbPath(), dir.path(), connectionName, &error);
        EXPECT_TRUE(opened) << error.toStdString();
        return opened;
    }

    QString dbPath() const { return dir.filePath("db.sqlite"); }
    QSqlDatabase conn() const { return db->connection(); }

    // Runs a statement that the test writes itself; fails the test on an error.
    QSqlQuery run(const QString& statement) const { return runOn(conn(), statement); }

    static QSqlQuery runOn(const QSqlDatabase& connection, const QString& statement) {
        QSqlQuery query(connection);
        EXPECT_TRUE(query.exec(statement))
            << statement.toStdString() << ": " << query.lastError().text().toStdString();
        return query;
    }

    // The first column of the first row.
    QVariant scalar(const QString& statement) const {
        QSqlQuery query = run(statement);
        return query.next() ? query.value(0) : QVariant();
    }

    TempDataDir dir;
    std::unique_ptr<Database> db;
};
