#include "db_test_util.h"

#include "db/pos_record.h"

#include <QFile>
#include <QFileInfo>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class RepairTest : public DbTest {
protected:
    // Enough goods rows to span many pages.
    void fillGoods(int rows) {
        ASSERT_TRUE(conn().transaction());
        QSqlQuery insert(conn());
        insert.prepare(
            R"(INSERT INTO "goods" ("code", "Naim", "Price") VALUES (:code, :naim, 10000))");
        for (int i = 0; i < rows; ++i) {
            insert.bindValue(":code", i);
            insert.bindValue(":naim", QString("Товар %1 ").arg(i).repeated(8));
            ASSERT_TRUE(insert.exec());
        }
        ASSERT_TRUE(conn().commit());
    }

    int goodsCount() const { return scalar(R"(SELECT COUNT(*) FROM "goods")").toInt(); }
};

TEST_F(RepairTest, KeepsTheDataCompactsAndLeavesTheDatabaseOpen) {
    fillGoods(2000);
    run(R"(DELETE FROM "goods" WHERE "code" >= 100)");
    run("PRAGMA wal_checkpoint(TRUNCATE)");
    const qint64 sizeBefore = QFileInfo(dbPath()).size();

    QString error;
    ASSERT_TRUE(db->repair(&error)) << error.toStdString();

    EXPECT_TRUE(conn().isOpen());
    EXPECT_EQ(goodsCount(), 100);
    EXPECT_EQ(findPos(conn(), 1)->NaimLogical, QString("Штрих-М"));
    EXPECT_EQ(db->schemaVersion(), Database::kSchemaVersion);
    EXPECT_EQ(scalar("PRAGMA journal_mode").toString(), QString("wal"));
    EXPECT_LT(QFileInfo(dbPath()).size(), sizeBefore);
    EXPECT_FALSE(QFile::exists(dbPath() + ".tmp"));

    // Writable through the same connection, and visible to a second one opened afterwards.
    run(R"(INSERT INTO "goods" ("code", "Naim") VALUES (5000, 'после'))");
    auto second = openDb("second");
    ASSERT_TRUE(second);
    QSqlQuery count = runOn(second->connection(), R"(SELECT COUNT(*) FROM "goods")");
    ASSERT_TRUE(count.next());
    EXPECT_EQ(count.value(0).toInt(), 101);

    // Keys keep counting from where they were: no reuse of a receipt number.
    EXPECT_GT(scalar(R"(SELECT MAX("nn") FROM "goods")").toInt(), 2000);
}

TEST_F(RepairTest, RefusesWhileAnotherConnectionHasTheFileOpen) {
    fillGoods(10);
    auto other = openDb("other");
    ASSERT_TRUE(other);

    QString error;
    EXPECT_FALSE(db->repair(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(dbPath() + ".tmp"));

    // Both connections still work on one and the same file.
    runOn(other->connection(), R"(INSERT INTO "goods" ("code", "Naim") VALUES (77, 'другой'))");
    EXPECT_EQ(goodsCount(), 11);

    // Once the other is gone, the repair goes through.
    other.reset();
    EXPECT_TRUE(db->repair(&error)) << error.toStdString();
    EXPECT_EQ(goodsCount(), 11);
}

TEST_F(RepairTest, CorruptFileFailsAndIsKept) {
    fillGoods(2000);
    db.reset(); // the last connection merges the WAL into the file

    // Scribble over pages near the end, which hold the goods rows written last; the schema
    // pages at the start stay readable.
    QByteArray bytes = readAll(dbPath());
    ASSERT_GT(bytes.size(), 64 * 4096);
    const int pages = static_cast<int>(bytes.size() / 4096);
    for (int page = pages - 25; page < pages - 5; ++page) {
        for (int i = 0; i < 4096; i += 2) {
            bytes[page * 4096 + i] = char(0xA5);
        }
    }
    {
        QFile f(dbPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    db = openDb("test");
    ASSERT_TRUE(db);
    QString error;
    EXPECT_FALSE(db->repair(&error));
    EXPECT_TRUE(error.contains("повреждена")) << error.toStdString();
    EXPECT_EQ(readAll(dbPath()), bytes);
    EXPECT_FALSE(QFile::exists(dbPath() + ".tmp"));
    // Reopened all the same: the operator can still look at what is readable.
    EXPECT_TRUE(conn().isOpen());
    EXPECT_EQ(findPos(conn(), 1)->num, 1);
}

} // namespace
