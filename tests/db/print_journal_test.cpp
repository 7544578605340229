/*
 * Tests the print journal. An entry opened for an input starts as Printing, moves to Printed with
 * the signed document's number, sign and time, and leaves the live set when archived, which clears
 * its payload. Live entries are listed by registrar or by fiscal storage, and a document number on
 * one storage belongs to one entry only. Two migrations from older schemas into the current
 * journal are checked as well.
 */
#include "db_test_util.h"

#include "db/print_journal.h"
#include "db/schema.h"

namespace {

// Builds a receipt entry for a check file with a fixed storage, last document 41, shift 3 and
// receipt 7, so tests vary only the key, hash and registrar.
journal::Entry receiptEntry(const QString& key, const QString& hash, int registrar = 1) {
    journal::Entry e;
    e.kind = journal::kind::kCheckFile;
    e.key = key;
    e.hash = hash;
    e.registrar = registrar;
    e.make = 1;
    e.fiscalStorage = "9999078900010001";
    e.lastDocument = 41;
    e.documentKind = journal::document::kReceipt;
    e.operationType = 1;
    e.total = Money::fromUnits(1810000);
    e.shiftNumber = 3;
    e.receiptNumber = 7;
    e.documentDateTime = QDateTime(QDate(2024, 3, 1), QTime(9, 30, 0));
    e.payload = "{\"file\":\"aGVhZA==\"}";
    return e;
}

class PrintJournalTest : public DbTest {};

TEST_F(PrintJournalTest, AnEntryLivesFromTheCloseUntilItsInputEnds) {
    // A new entry is live in the Printing state and is found only by its kind, key and exact hash.
    const auto id = journal::open(conn(), receiptEntry("ch_1.txt", "h1"));
    ASSERT_TRUE(id);
    auto live = journal::findLive(conn(), journal::kind::kCheckFile, "ch_1.txt", "h1");
    ASSERT_TRUE(live);
    EXPECT_EQ(live->id, *id);
    EXPECT_EQ(live->state, journal::State::Printing);
    EXPECT_EQ(live->lastDocument, 41);
    EXPECT_EQ(live->total, Money::fromUnits(1810000));
    EXPECT_EQ(live->fiscalStorage, "9999078900010001");
    EXPECT_EQ(live->documentDateTime, QDateTime(QDate(2024, 3, 1), QTime(9, 30, 0)));
    EXPECT_FALSE(journal::findLive(conn(), journal::kind::kCheckFile, "ch_1.txt", "other"));
    EXPECT_FALSE(journal::open(conn(), receiptEntry("ch_1.txt", "h1")))
        << "one live entry per input";

    journal::SignedDocument signedDoc;
    signedDoc.documentNumber = 42;
    signedDoc.fiscalSign = 1234567890;
    signedDoc.dateTime = QDateTime(QDate(2024, 3, 1), QTime(9, 30, 5));
    // Marking it printed takes the document number, fiscal sign and time from the signed document;
    // setStored then records 17 as nnHead.
    ASSERT_TRUE(journal::markPrinted(conn(), *id, signedDoc));
    ASSERT_TRUE(journal::setStored(conn(), *id, 17));
    live = journal::find(conn(), *id);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->state, journal::State::Printed);
    EXPECT_EQ(live->documentNumber, 42);
    EXPECT_EQ(live->fiscalSign, 1234567890);
    EXPECT_EQ(live->documentDateTime, signedDoc.dateTime);
    EXPECT_EQ(live->shiftNumber, 3) << "numbers not given are kept";
    EXPECT_EQ(live->receiptNumber, 7);
    EXPECT_EQ(live->nnHead, 17);

    // Archiving ends the live state and empties the payload, while find still returns the entry by
    // id.
    ASSERT_TRUE(journal::markArchived(conn(), *id));
    EXPECT_FALSE(journal::findLive(conn(), journal::kind::kCheckFile, "ch_1.txt", "h1"));
    EXPECT_TRUE(journal::find(conn(), *id)->payload.isEmpty());
    // The same name and content again is a new document.
    const auto again = journal::open(conn(), receiptEntry("ch_1.txt", "h1"));
    ASSERT_TRUE(again);
    EXPECT_NE(*again, *id);
    ASSERT_TRUE(journal::remove(conn(), *again));
    EXPECT_FALSE(journal::find(conn(), *again));
}

TEST_F(PrintJournalTest, LiveEntriesComeInTheirOrderAndByRegistrar) {
    const auto a = journal::open(conn(), receiptEntry("ch_a.txt", "a", 1));
    const auto b = journal::open(conn(), receiptEntry("ch_b.txt", "b", 2));
    const auto c = journal::open(conn(), receiptEntry("ch_c.txt", "c", 1));
    ASSERT_TRUE(a && b && c);
    // A SignedDocument with no values still moves c to Printed.
    ASSERT_TRUE(journal::markPrinted(conn(), *c, {}));
    ASSERT_TRUE(journal::markArchived(conn(), *a));
    std::vector<qint64> all;
    for (const journal::Entry& e : journal::liveEntries(conn()))
        all.push_back(e.id);
    // b and c remain in the order they were opened; the archived a drops out.
    EXPECT_EQ(all, (std::vector<qint64>{*b, *c}));
    // Only c of registrar 1 is left, since a was archived and b belongs to registrar 2.
    const auto ofOne = journal::liveEntries(conn(), 1);
    ASSERT_EQ(ofOne.size(), 1u);
    EXPECT_EQ(ofOne[0].id, *c);
    EXPECT_EQ(ofOne[0].state, journal::State::Printed);
}

TEST_F(PrintJournalTest, OpenEntriesBelongToTheirStorageAndADocumentToOneEntry) {
    journal::Entry onOther = receiptEntry("ch_b.txt", "b", 2);
    onOther.fiscalStorage = "9999078900010002";
    const auto a = journal::open(conn(), receiptEntry("ch_a.txt", "a", 1));
    const auto b = journal::open(conn(), onOther);
    // Registrar 3 reaches the first storage too: its entry waits with registrar 1's.
    const auto c = journal::open(conn(), receiptEntry("ch_c.txt", "c", 3));
    ASSERT_TRUE(a && b && c);
    std::vector<qint64> ofFirst;
    for (const journal::Entry& e : journal::liveEntriesOfStorage(conn(), "9999078900010001"))
        ofFirst.push_back(e.id);
    // Storage, not registrar, groups the entries: a and c share the first storage, while b, on
    // another, is left out.
    EXPECT_EQ(ofFirst, (std::vector<qint64>{*a, *c}));

    journal::SignedDocument doc;
    doc.documentNumber = 42;
    ASSERT_TRUE(journal::markPrinted(conn(), *a, doc));
    EXPECT_EQ(journal::findByDocument(conn(), "9999078900010001", 42)->id, *a);
    // The same storage already gives document 42 to a, so c cannot take it; b can, because its
    // storage differs.
    EXPECT_FALSE(journal::markPrinted(conn(), *c, doc)) << "document 42 is entry a's";
    EXPECT_TRUE(journal::markPrinted(conn(), *b, doc)) << "another storage's document 42";

    ASSERT_TRUE(journal::setReason(conn(), *c, "нет связи"));
    // hold replaces the earlier reason and marks the entry held; marking it printed afterwards
    // clears the hold.
    ASSERT_TRUE(journal::hold(conn(), *c, "ФД № 43 - чек на другую сумму"));
    const auto held = journal::find(conn(), *c);
    EXPECT_TRUE(held->isHeld());
    EXPECT_EQ(held->reason, "ФД № 43 - чек на другую сумму");
    doc.documentNumber = 44;
    ASSERT_TRUE(journal::markPrinted(conn(), *c, doc));
    EXPECT_FALSE(journal::find(conn(), *c)->isHeld()) << "decided: no longer held";
}

TEST(PrintJournalMigration, ADocumentNamedTwiceStaysWithItsFirstEntry) {
    TempDataDir dir;
    const QString path = dir.filePath("db.sqlite");
    {
        // Builds the schema only up to version 6 on a raw connection, then writes rows in that
        // version's columns.
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "v6");
        raw.setDatabaseName(path);
        ASSERT_TRUE(raw.open());
        QString error;
        ASSERT_TRUE(schema::migrate(raw, dir.path(), 6, &error)) << error.toStdString();
        QSqlQuery insert(raw);
        // ch_1 and ch_2 both name document 7 on storage F1, and ch_3 names 7 on F2.
        ASSERT_TRUE(insert.exec(R"(INSERT INTO "printJournal" ("kind", "key", "state", "NumPos",
            "type_pos", "FN", "documentKind", "documentNumber", "created", "updated")
            VALUES ('check_file', 'ch_1.txt', 'archived', 1, 1, 'F1', 3, 7, '', ''),
                   ('check_file', 'ch_2.txt', 'archived', 2, 1, 'F1', 3, 7, '', ''),
                   ('check_file', 'ch_3.txt', 'archived', 1, 1, 'F2', 3, 7, '', ''))"))
            << insert.lastError().text().toStdString();
        // The block scope destroys the raw handle and the query before removeDatabase, which Qt
        // expects to find the connection unused.
        raw.close();
    }
    QSqlDatabase::removeDatabase("v6");

    QString error;
    // Opening through Database under a new connection name migrates the file to the current
    // schema.
    auto db = Database::open(path, dir.path(), "v7", &error);
    ASSERT_TRUE(db) << error.toStdString();
    const QSqlDatabase conn = db->connection();
    // On F1, document 7 stays with ch_1, the first entry; on F2 it is kept, since the number is
    // unique there.
    EXPECT_EQ(journal::findByDocument(conn, "F1", 7)->key, "ch_1.txt");
    EXPECT_EQ(journal::findByDocument(conn, "F2", 7)->key, "ch_3.txt");
    QSqlQuery q(conn);
    ASSERT_TRUE(q.exec(R"(SELECT "documentNumber", "reason" FROM "printJournal"
                           WHERE "key" = 'ch_2.txt')") &&
                q.next());
    // The later entry loses its number, stored as 0, and its reason points to the entry that keeps
    // it.
    EXPECT_EQ(q.value(0).toLongLong(), 0);
    EXPECT_EQ(q.value(1).toString(), "ФД № 7 уже назван в записи № 1");
}

TEST(PrintJournalMigration, EntriesOfTheInputJournalMoveOver) {
    TempDataDir dir;
    const QString path = dir.filePath("db.sqlite");
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "v2");
        raw.setDatabaseName(path);
        ASSERT_TRUE(raw.open());
        QString error;
        // Stops at version 2, where inputs were tracked in inputJournal by file name.
        ASSERT_TRUE(schema::migrate(raw, dir.path(), 2, &error)) << error.toStdString();
        QSqlQuery insert(raw);
        ASSERT_TRUE(insert.exec(R"(INSERT INTO "inputJournal" ("kind", "fileName", "hash", "state",
            "NumPos", "NumSession", "NumCheck", "DateCheck", "TimeCheck", "nn_head", "updated")
            VALUES ('check', 'ch_1.txt', 'h1', 'printed', 1, 2, 5, '2024-03-01', '10:00:00', 9,
                    '2024-03-01T10:00:02'),
                   ('check', 'ch_2.txt', 'h2', 'printing', 1, 2, 6, '2024-03-01', '10:01:00',
                    NULL, '2024-03-01T10:01:00'))"))
            << insert.lastError().text().toStdString();
        raw.close();
    }
    QSqlDatabase::removeDatabase("v2");

    QString error;
    auto db = Database::open(path, dir.path(), "v3", &error);
    ASSERT_TRUE(db) << error.toStdString();
    EXPECT_EQ(db->schemaVersion(), Database::kSchemaVersion);
    const auto entries = journal::liveEntries(db->connection());
    // Both rows become live entries: printed and printing map to Printed and Printing, NumSession
    // and NumCheck to the shift and receipt numbers, nn_head to nnHead, and DateCheck with
    // TimeCheck to the document time.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].kind, journal::kind::kCheckFile);
    EXPECT_EQ(entries[0].key, "ch_1.txt");
    EXPECT_EQ(entries[0].hash, "h1");
    EXPECT_EQ(entries[0].state, journal::State::Printed);
    EXPECT_EQ(entries[0].make, 1);
    EXPECT_EQ(entries[0].nnHead, 9);
    EXPECT_EQ(entries[0].shiftNumber, 2);
    EXPECT_EQ(entries[0].receiptNumber, 5);
    EXPECT_EQ(entries[0].documentDateTime, QDateTime(QDate(2024, 3, 1), QTime(10, 0, 0)));
    EXPECT_EQ(entries[1].state, journal::State::Printing);
    EXPECT_FALSE(entries[1].lastDocument) << "nothing to check it against";
    EXPECT_EQ(entries[1].documentKind, journal::document::kReceipt);
    QSqlQuery old(db->connection());
    // The old table is dropped once its rows are moved, so querying it fails.
    EXPECT_FALSE(old.exec(R"(SELECT * FROM "inputJournal")"));
}

} // namespace
