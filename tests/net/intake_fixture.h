/*
 * Prepares a temporary data folder, opens its database through the test's own connection and
 * starts an IntakeWriter on the same file. Tests store through the writer and check the result
 * with plain SQL on the fixture's connection. The receipt helper builds a small paid receipt.
 */
#pragma once

#include "common/data_dir.h"
#include "db/database.h"
#include "db/queue_tables.h"
#include "net/intake_writer.h"
#include "support/temp_dir.h"

#include <QSqlQuery>
#include <QVariant>
#include <gtest/gtest.h>
#include <memory>

// A fresh data folder with its database, a running intake writer on it, and a connection of
// the test's own to look at what was stored.
class IntakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        // Any failed step stops SetUp, and gtest then skips the test body.
        ASSERT_TRUE(datadir::prepare(dir.path(), &error)) << error.toStdString();
        db = Database::open(dbPath(), dir.path(), "look", &error);
        ASSERT_TRUE(db) << error.toStdString();
        writer = std::make_unique<IntakeWriter>(dbPath(), dir.path());
        ASSERT_TRUE(writer->start(&error)) << error.toStdString();
    }
    // Stops the writer before the fixture's connection and folder are destroyed.
    void TearDown() override { writer.reset(); }

    QString dbPath() const { return dir.filePath("db.sqlite"); }
    QSqlDatabase conn() const { return db->connection(); }

    QVariant scalar(const QString& sql) const {
        QSqlQuery q(conn());
        // Returns an invalid QVariant when the query fails or yields no row, which count turns
        // into 0.
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }
    int count(const char* table) const {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(QLatin1String(table)))
            .toInt();
    }
    int queueRows() const {
        return count("HeadCheckOtloj") + count("goodsCheckOtloj") + count("EndCheckOtloj");
    }

    // A receipt with n goods, each 1 × 10, paid in cash.
    static QueuedReceipt receipt(int n = 2, const QString& name = "Чай") {
        QueuedReceipt r;
        r.head.NumPos = 1;
        r.head.NumDoc = "1";
        r.head.webCheck = true;
        for (int i = 0; i < n; ++i) {
            QueuedGoodsRow g;
            g.code = QString::number(i + 1);
            g.Naim = name;
            g.KolVo = Money::fromWhole(1);
            g.Price = Money::fromWhole(10);
            g.Summa = Money::fromWhole(10);
            g.PriznakSposobaRacheta = 4;
            g.PriznakPredmetaRacheta = 1;
            r.goods.push_back(g);
        }
        // For n goods of 10 each, Sum[0] and Summ_check are 10 × n, e.g. 30 for n = 3.
        r.end.Sum[0] = Money::fromWhole(10 * n);
        r.end.Summ_check = Money::fromWhole(10 * n);
        return r;
    }

    TempDataDir dir;
    std::unique_ptr<Database> db;
    std::unique_ptr<IntakeWriter> writer;
};
