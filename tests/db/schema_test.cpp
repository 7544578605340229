#include "db_test_util.h"

#include "db/pos_record.h"
#include "db/schema.h"
#include "db/settings_record.h"

#include <QDir>
#include <QStringList>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

// The tables as the system defines them, in its own type words.
struct ExpectedTable {
    const char* name;
    // Columns in their table order; the comparison below is order-sensitive, and each kind must be
    // a key of sqliteType's map.
    std::vector<std::pair<const char*, const char*>> columns;
};

// Head columns shared by HeadCheck and HeadCheckOtloj; the deferred copy appends two more columns
// at its end.
std::vector<std::pair<const char*, const char*>> headColumns() {
    return {{"nn", "auto"},
            {"NumPos", "integer"},
            {"NumDoc", "text"},
            {"TypeCheck", "integer"},
            {"EmailTelephone", "text"},
            {"eShop", "boolean"},
            {"NumCheck", "integer"},
            {"DateCheck", "date"},
            {"TimeCheck", "time"},
            {"SummCheck", "currency"},
            {"NumSession", "integer"},
            {"typeTax", "integer"},
            {"cashier", "integer"},
            {"INN", "text"},
            {"Customer", "text"}};
}

// Line columns, identical for goodsCheck and goodsCheckOtloj.
std::vector<std::pair<const char*, const char*>> goodsLineColumns() {
    return {{"nn", "auto"},
            {"code", "text"},
            {"Naim", "text"},
            {"KolVo", "currency"},
            {"Price", "currency"},
            {"Otdel", "integer"},
            {"Nalog", "integer"},
            {"Summa_disc", "currency"},
            {"Summa", "currency"},
            {"barcode", "text"},
            {"nn_head", "integer"},
            {"PriznakSposobaRacheta", "integer"},
            {"PriznakPredmetaRacheta", "integer"}};
}

std::vector<ExpectedTable> expectedTables() {
    // headColumns() builds a new vector on every call, so these push_backs leave HeadCheck's own
    // list unchanged.
    auto headOtloj = headColumns();
    headOtloj.push_back({"mobileCheck", "boolean"});
    headOtloj.push_back({"webCheck", "boolean"});

    // The totals layout: 16 payment sums between the discount and the head link, shared by
    // EndCheck and EndCheckOtloj.
    const std::vector<std::pair<const char*, const char*>> end{{"nn", "auto"},
                                                               {"SummDiscountCheck", "currency"},
                                                               {"Sum1", "currency"},
                                                               {"Sum2", "currency"},
                                                               {"Sum3", "currency"},
                                                               {"Sum4", "currency"},
                                                               {"Sum5", "currency"},
                                                               {"Sum6", "currency"},
                                                               {"Sum7", "currency"},
                                                               {"Sum8", "currency"},
                                                               {"Sum9", "currency"},
                                                               {"Sum10", "currency"},
                                                               {"Sum11", "currency"},
                                                               {"Sum12", "currency"},
                                                               {"Sum13", "currency"},
                                                               {"Sum14", "currency"},
                                                               {"Sum15", "currency"},
                                                               {"Sum16", "currency"},
                                                               {"nn_head", "integer"},
                                                               {"Summ_check", "currency"},
                                                               {"Summ_discount", "currency"}};

    // The order of tables here does not matter, because names are compared as sets. In cashiers,
    // nn is a plain integer column, so it must not be that table's INTEGER primary key, while
    // queueAttempts has nn_head as its key.
    return {
        {"ini",
         {{"nn", "auto"},
          {"Naim_Prof", "text"},
          {"CatIN", "text"},
          {"CatOutArh", "text"},
          {"Interval", "integer"},
          {"CatOut", "text"},
          {"SyncDateTime", "boolean"},
          {"Num_dog_cloud", "text"},
          {"password_cloud", "text"},
          {"interval_cloud", "integer"},
          {"active_cloud", "boolean"},
          {"themes", "integer"},
          {"CatZ", "text"},
          {"UpLoadZ", "boolean"},
          {"webPort", "integer"},
          {"webActiv", "boolean"},
          {"webPosPort", "integer"},
          {"webPosActiv", "boolean"},
          {"CatWeb", "text"},
          {"CatMobile", "text"}}},
        {"POS",
         {{"num", "auto"},
          {"NaimLogical", "text"},
          {"Naim_Org", "text"},
          {"width_check", "integer"},
          {"NumProizv", "large"},
          {"INN", "large"},
          {"FormatCheck", "integer"},
          {"taxType", "integer"},
          {"noCheck", "boolean"},
          {"FN", "large"},
          {"FNDATE", "date"},
          {"type_pos", "integer"},
          {"type_connect", "integer"},
          {"COM_port", "integer"},
          {"COM_BAUDRATE", "integer"},
          {"IPADDRESS", "text"},
          {"IPPORT", "integer"},
          {"ver_driver", "text"},
          {"password", "integer"},
          {"TimeOut", "integer"},
          {"emulated", "integer"},
          {"devicePath", "text"},
          {"trace", "integer"}}},
        {"cashiers",
         {{"nn", "integer"},
          {"FIO", "text"},
          {"password", "integer"},
          {"inn", "large"},
          {"noSync", "boolean"}}},
        {"goods",
         {{"nn", "auto"},
          {"code", "integer"},
          {"Naim", "text"},
          {"EdIzm", "text"},
          {"Price", "currency"},
          {"Ost", "currency"},
          {"BarCode", "text"}}},
        {"HeadCheck", headColumns()},
        {"HeadCheckOtloj", headOtloj},
        {"goodsCheck", goodsLineColumns()},
        {"goodsCheckOtloj", goodsLineColumns()},
        {"EndCheck", end},
        {"EndCheckOtloj", end},
        {"reports",
         {{"nn", "auto"},
          {"idPos", "integer"},
          {"date", "date"},
          {"time", "time"},
          {"KolCheck", "integer"},
          {"nSumBegin", "currency"},
          {"nSumEnd", "currency"},
          {"Kol_check_prih", "integer"},
          {"Kol_check_rash", "integer"},
          {"Kol_check_vozv_prih", "integer"},
          {"Kol_check_vozv_rash", "integer"},
          {"Viruchka", "currency"},
          {"Summ_prih_nal", "currency"},
          {"Summ_prih_bn", "currency"},
          {"Summ_rash_nal", "currency"},
          {"Summ_rash_bn", "currency"},
          {"Summ_vozv_prih_nal", "currency"},
          {"Summ_vozv_prih_bn", "currency"},
          {"NumSession", "integer"}}},
        {"iniCashiers",
         {{"nn", "auto"},
          {"noClosePodbor", "boolean"},
          {"summPosition", "boolean"},
          {"code_cash", "integer"},
          {"num_pos", "integer"}}},
        {"typeCheck", {{"nn", "auto"}, {"Naim", "text"}}},
        {"typetax", {{"nn", "auto"}, {"code", "integer"}, {"naim", "text"}}},
        {"PriznakiSposobaRacheta", {{"nn", "auto"}, {"code", "integer"}, {"naim", "text"}}},
        {"PriznakiPredmetaRacheta", {{"nn", "auto"}, {"code", "integer"}, {"naim", "text"}}},
        {"deployment", {{"name", "text"}, {"value", "text"}}},
        {"programState", {{"name", "text"}, {"value", "text"}}},
        {"printJournal",
         {{"nn", "auto"},
          {"kind", "text"},
          {"key", "text"},
          {"hash", "text"},
          {"state", "text"},
          {"NumPos", "integer"},
          {"type_pos", "integer"},
          {"FN", "text"},
          {"lastDocument", "large"},
          {"documentKind", "integer"},
          {"operationType", "integer"},
          {"total", "currency"},
          {"documentNumber", "large"},
          {"fiscalSign", "large"},
          {"documentDateTime", "text"},
          {"NumSession", "integer"},
          {"NumCheck", "integer"},
          {"nn_head", "integer"},
          {"payload", "text"},
          {"created", "text"},
          {"updated", "text"},
          {"reason", "text"},
          {"held", "text"},
          {"lines", "integer"}}},
        {"orderFileJournal",
         {{"nn", "auto"},
          {"fileName", "text"},
          {"hash", "text"},
          {"id_order", "integer"},
          {"state", "text"},
          {"updated", "text"}}},
        {"webRequests",
         {{"requestId", "text"}, {"hash", "text"}, {"nn_head", "integer"}, {"created", "text"}}},
        {"queueAttempts", {{"nn_head", "auto"}, {"attempts", "integer"}, {"lastAttempt", "text"}}},
        {"reportFileJournal",
         {{"nn", "auto"},
          {"fileName", "text"},
          {"hash", "text"},
          {"linesBegun", "integer"},
          {"state", "text"},
          {"created", "text"},
          {"updated", "text"}}},
    };
}

// How each type of the system is kept in SQLite.
QString sqliteType(const QString& kind) {
    // Every numeric kind, currency and boolean included, is an INTEGER column, and dates and times
    // are TEXT. at() throws std::out_of_range for a kind missing from the map, so a misspelt kind
    // in expectedTables stops the test.
    static const std::map<QString, QString> types{{"auto", "INTEGER"},    {"integer", "INTEGER"},
                                                  {"large", "INTEGER"},   {"currency", "INTEGER"},
                                                  {"boolean", "INTEGER"}, {"text", "TEXT"},
                                                  {"date", "TEXT"},       {"time", "TEXT"}};
    return types.at(kind);
}

QString quoted(const QString& name) {
    return u'"' + name + u'"';
}

TEST_F(DbTest, NewFileHasEveryTableAndColumnWithItsType) {
    std::set<QString> expectedNames;
    for (const ExpectedTable& table : expectedTables()) {
        const QString name = QString::fromLatin1(table.name);
        expectedNames.insert(name);
        QStringList expected;
        for (const auto& [column, kind] : table.columns) {
            // An auto column is expected to be the table's INTEGER primary key, shown by a
            // trailing " key".
            const bool autoIncrement = QLatin1String(kind) == QLatin1String("auto");
            expected << QStringLiteral("%1 %2%3").arg(
                QString::fromLatin1(column), sqliteType(QString::fromLatin1(kind)),
                autoIncrement ? QStringLiteral(" key") : QString());
        }
        QStringList actual;
        QSqlQuery info = run("PRAGMA table_info(" + quoted(name) + ")");
        while (info.next()) {
            // Only a column with pk 1 and type INTEGER gets the marker, so a TEXT primary key or a
            // later column of a composite key reads as plain. For example, HeadCheck's nn yields
            // "nn INTEGER key", which matches the expected nn of kind auto.
            actual << QStringLiteral("%1 %2%3").arg(
                info.value("name").toString(), info.value("type").toString(),
                info.value("pk").toInt() == 1 && info.value("type").toString() == "INTEGER"
                    ? QStringLiteral(" key")
                    : QString());
        }
        // Compared as ordered lists, so a missing, extra, retyped or moved column fails with the
        // table's name.
        EXPECT_EQ(actual, expected) << "table " << table.name;
    }

    // Nothing beyond them (SQLite's own sqlite_sequence aside).
    QSqlQuery tables = run("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                           "name NOT LIKE 'sqlite_%'");
    std::set<QString> actualNames;
    while (tables.next()) {
        actualNames.insert(tables.value(0).toString());
    }
    // Set equality: no table may be missing and none may be extra.
    EXPECT_EQ(actualNames, expectedNames);
}

TEST_F(DbTest, AutoIncrementKeysAreNeverReused) {
    run(R"(INSERT INTO "HeadCheck" ("NumDoc") VALUES ('a'))");
    run(R"(INSERT INTO "HeadCheck" ("NumDoc") VALUES ('b'))");
    run(R"(DELETE FROM "HeadCheck" WHERE "NumDoc" = 'b')");
    run(R"(INSERT INTO "HeadCheck" ("NumDoc") VALUES ('c'))");
    // Ids 1 and 2 are taken, 2 is deleted, and c must get 3. A plain rowid key would hand out
    // max(rowid)+1 = 2 again; 3 needs AUTOINCREMENT, which keeps the highest id ever used in
    // sqlite_sequence.
    EXPECT_EQ(scalar(R"(SELECT "nn" FROM "HeadCheck" WHERE "NumDoc" = 'c')").toInt(), 3);
}

// Index columns, with the unique ones marked by "!".
std::set<QString> indexes(const QSqlDatabase& connection) {
    std::set<QString> result;
    QSqlQuery list(connection);
    // sql IS NOT NULL leaves out the indexes SQLite builds on its own for UNIQUE and PRIMARY KEY
    // constraints, so each unique key expected below must be a declared index.
    list.exec("SELECT name, tbl_name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL");
    while (list.next()) {
        const QString index = list.value(0).toString();
        const QString table = list.value(1).toString();
        QSqlQuery unique(connection);
        unique.exec("PRAGMA index_list(" + quoted(table) + ")");
        bool isUnique = false;
        // The owning table's index_list is searched for this index's name to read its unique flag;
        // rows of other indexes are skipped.
        while (unique.next()) {
            if (unique.value("name").toString() == index) {
                isUnique = unique.value("unique").toInt() == 1;
            }
        }
        QStringList columns;
        QSqlQuery info(connection);
        info.exec("PRAGMA index_info(" + quoted(index) + ")");
        while (info.next()) {
            columns << info.value("name").toString();
        }
        result.insert((isUnique ? "!" : "") + table + "(" + columns.join(",") + ")");
    }
    return result;
}

TEST_F(DbTest, UniqueKeysAndJoinColumnsAreIndexed) {
    const std::set<QString> actual = indexes(conn());
    // Each listed entry must be present; indexes beyond this list are not checked.
    for (const char* expected : {
             "!cashiers(nn)",
             "!cashiers(password)",
             "!goods(nn,Naim,code)",
             "!goodsCheck(nn,nn_head)",
             "goodsCheck(nn_head)",
             "goodsCheckOtloj(nn_head)",
             "EndCheck(nn_head)",
             "EndCheckOtloj(nn_head)",
             "HeadCheck(NumPos,NumSession,DateCheck)",
             "iniCashiers(code_cash)",
             "printJournal(NumPos)",
             "printJournal(nn_head)",
             "!printJournal(kind,key,hash)",
             "!printJournal(FN,documentNumber)",
             "printJournal(FN)",
             "reports(idPos)",
             "!reportFileJournal(fileName,hash)",
         }) {
        // set::count is 0 or 1 here, so this tests presence.
        EXPECT_TRUE(actual.count(QString::fromLatin1(expected))) << expected;
    }

    // The unique keys hold: a second cashier with the same number or password is refused.
    run(R"(INSERT INTO "cashiers" ("nn", "FIO", "password") VALUES (1, 'А', 1))");
    QSqlQuery sameNn(conn());
    EXPECT_FALSE(
        sameNn.exec(R"(INSERT INTO "cashiers" ("nn", "FIO", "password") VALUES (1, 'Б', 2))"));
    QSqlQuery samePassword(conn());
    EXPECT_FALSE(samePassword.exec(
        R"(INSERT INTO "cashiers" ("nn", "FIO", "password") VALUES (2, 'Б', 1))"));
}

TEST_F(DbTest, LookupTablesNameEveryCode) {
    struct Lookup {
        const char* select;
        std::map<int, QString> rows;
    };
    // typeCheck is keyed by nn starting at 0, while the other lookup is keyed by its code column
    // starting at 1.
    const std::vector<Lookup> lookups{
        {R"(SELECT "nn", "Naim" FROM "typeCheck")",
         {{0, "Продажа"}, {1, "Покупка"}, {2, "Возврат продажи"}, {3, "Возврат покупки"}}},
        {R"(SELECT "code", "naim" FROM "PriznakiSposobaRacheta")",
         {{1, "Предоплата 100%"},
          {2, "Частичная предоплата"},
          {3, "Аванс"},
          {4, "Полный расчет"},
          {5, "Частичный расчет и кредит"},
          {6, "Передача в кредит"},
          {7, "Оплата кредита"}}},
    };
    for (const Lookup& lookup : lookups) {
        std::map<int, QString> actual;
        QSqlQuery query = run(QString::fromUtf8(lookup.select));
        while (query.next()) {
            actual[query.value(0).toInt()] = query.value(1).toString();
        }
        // The whole map must match, so an extra or missing row fails as well as a wrong name.
        EXPECT_EQ(actual, lookup.rows) << lookup.select;
    }

    // Tax systems by their bit; payment objects 1..27, each with a name.
    QSqlQuery tax = run(R"(SELECT "code" FROM "typetax" WHERE "naim" <> '' ORDER BY "code")");
    std::vector<int> taxCodes;
    while (tax.next()) {
        taxCodes.push_back(tax.value(0).toInt());
    }
    EXPECT_EQ(taxCodes, (std::vector<int>{1, 2, 4, 8, 16, 32}));
    // 27 distinct named codes between 1 and 27 means none of them is missing or unnamed.
    EXPECT_EQ(scalar(R"(SELECT COUNT(DISTINCT "code") FROM "PriznakiPredmetaRacheta"
                        WHERE "code" BETWEEN 1 AND 27 AND "naim" <> '')")
                  .toInt(),
              27);
    EXPECT_EQ(scalar(R"(SELECT "naim" FROM "PriznakiPredmetaRacheta" WHERE "code" = 1)").toString(),
              QString("Товар"));
    EXPECT_EQ(scalar(R"(SELECT "naim" FROM "PriznakiPredmetaRacheta" WHERE "code" = 4)").toString(),
              QString("Услуга"));
}

TEST_F(DbTest, NewFileWorksOutOfTheBox) {
    // A new file is at the current schema version and in WAL journal mode from the start.
    EXPECT_EQ(db->schemaVersion(), Database::kSchemaVersion);
    EXPECT_EQ(scalar("PRAGMA journal_mode").toString(), QString("wal"));
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "ini")").toInt(), 1);
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "cashiers")").toInt(), 0);

    const SettingsRecord s = loadSettings(conn());
    // Each default folder is an absolute path under the test's data folder, ending in a separator
    // and converted to native separators.
    const auto folder = [&](const char* name) {
        return QDir::toNativeSeparators(QDir(dir.path()).absoluteFilePath(name) + "/");
    };
    EXPECT_EQ(s.Naim_Prof, QString("Основной"));
    EXPECT_EQ(s.CatIN, folder("in"));
    EXPECT_EQ(s.CatOutArh, folder("archive"));
    EXPECT_EQ(s.CatOut, folder("out"));
    EXPECT_EQ(s.CatZ, folder("z"));
    EXPECT_EQ(s.CatWeb, folder("web"));
    EXPECT_EQ(s.CatMobile, folder("mobile"));
    EXPECT_EQ(s.Interval, 5);
    EXPECT_EQ(s.webPort, 8087);
    EXPECT_EQ(s.webPosPort, 8088);
    // Every switch starts off.
    EXPECT_FALSE(s.webActiv || s.webPosActiv || s.SyncDateTime || s.active_cloud || s.UpLoadZ);
    EXPECT_EQ(s.themes, 0);

    // Exactly one registrar is seeded: number 1, on COM port 1, marked as emulated.
    const std::vector<PosRecord> all = loadAllPos(conn());
    ASSERT_EQ(all.size(), 1u);
    const PosRecord& pos = all.front();
    EXPECT_EQ(pos.num, 1);
    EXPECT_EQ(pos.NaimLogical, QString("Штрих-М"));
    EXPECT_EQ(pos.type_pos, 1);
    EXPECT_EQ(pos.type_connect, 1);
    EXPECT_EQ(pos.COM_port, 1);
    EXPECT_EQ(pos.COM_BAUDRATE, 6);
    EXPECT_EQ(pos.password, 0);
    EXPECT_EQ(pos.TimeOut, 100);
    EXPECT_EQ(pos.width_check, 0);
    EXPECT_TRUE(pos.emulated) << "a new data folder prints without hardware";
    EXPECT_FALSE(pos.trace);
}

// Every registrar of an earlier file was the emulator: it stays one after the migration,
// and only what is added afterwards is a device by default.
TEST(DatabaseMigration, EarlierRegistrarsStayEmulated) {
    // The file is first built with schema::migrate at version 6 on a raw connection, and a second
    // registrar is added at that level. Database::open then brings the file to the current
    // version.
    TempDataDir dir;
    const QString path = dir.filePath("db.sqlite");
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "v6");
        raw.setDatabaseName(path);
        ASSERT_TRUE(raw.open());
        QString error;
        ASSERT_TRUE(schema::migrate(raw, dir.path(), 6, &error)) << error.toStdString();
        QSqlQuery insert(raw);
        ASSERT_TRUE(insert.exec(R"(INSERT INTO "POS" ("num", "type_pos", "type_connect",
            "COM_port") VALUES (2, 1, 3, 1))"));
        raw.close();
    }
    // The raw connection was closed and its handle left scope first, because Qt's removeDatabase
    // expects no QSqlDatabase object to still use the connection.
    QSqlDatabase::removeDatabase("v6");

    QString error;
    auto db = Database::open(path, dir.path(), "v8", &error);
    ASSERT_TRUE(db) << error.toStdString();
    const std::vector<PosRecord> all = loadAllPos(db->connection());
    ASSERT_EQ(all.size(), 2u);
    // Both the seeded row and the one added at version 6 read as emulated.
    EXPECT_TRUE(all[0].emulated && all[1].emulated);
    QSqlQuery insert(db->connection());
    ASSERT_TRUE(insert.exec(R"(INSERT INTO "POS" ("num") VALUES (3))"));
    // A row inserted after the migration without naming emulated reads false. The migration
    // therefore sets the existing rows, while new rows get false by default.
    EXPECT_FALSE(findPos(db->connection(), 3)->emulated);
}

// Reopening must not re-seed anything. The edited profile name stays, the deleted registrar 1 is
// not recreated, and typeCheck keeps 3 of its 4 rows.
TEST_F(DbTest, ReopeningKeepsEditedRows) {
    SettingsRecord s = loadSettings(conn());
    s.Naim_Prof = "Склад";
    ASSERT_TRUE(saveSettings(conn(), s));
    ASSERT_TRUE(deletePos(conn(), 1));
    run(R"(DELETE FROM "typeCheck" WHERE "nn" = 3)");
    db.reset();

    db = openDb("test");
    ASSERT_TRUE(db);
    EXPECT_EQ(loadSettings(conn()).Naim_Prof, QString("Склад"));
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "ini")").toInt(), 1);
    EXPECT_EQ(countPos(conn()), 0);
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "typeCheck")").toInt(), 3);
}

TEST_F(DbTest, RemovingAHeadRowLeavesItsLines) {
    for (const char* head : {"HeadCheck", "HeadCheckOtloj"}) {
        // "HeadCheck" is nine characters long, so mid(9) yields the suffix that names the matching
        // line and totals tables.
        const QString suffix = QString::fromLatin1(head).mid(9); // "" or "Otloj"
        run(QStringLiteral(R"(INSERT INTO "%1" ("NumPos") VALUES (1))").arg(head));
        // The new head's number, used as the nn_head of its line and totals rows.
        const int nn = scalar(QStringLiteral(R"(SELECT MAX("nn") FROM "%1")").arg(head)).toInt();
        run(QStringLiteral(R"(INSERT INTO "goodsCheck%1" ("nn_head", "Naim") VALUES (%2, 'x'))")
                .arg(suffix)
                .arg(nn));
        run(QStringLiteral(R"(INSERT INTO "EndCheck%1" ("nn_head") VALUES (%2))")
                .arg(suffix)
                .arg(nn));
        run(QStringLiteral(R"(DELETE FROM "%1" WHERE "nn" = %2)").arg(head).arg(nn));
        // After the head is deleted, one line and one totals row remain, so nothing cascades the
        // delete to them.
        EXPECT_EQ(
            scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "goodsCheck%1" WHERE "nn_head" = %2)")
                       .arg(suffix)
                       .arg(nn))
                .toInt(),
            1)
            << head;
        EXPECT_EQ(scalar(QStringLiteral(R"(SELECT COUNT(*) FROM "EndCheck%1" WHERE "nn_head" = %2)")
                             .arg(suffix)
                             .arg(nn))
                      .toInt(),
                  1)
            << head;
    }
}

TEST(DatabaseOpen, FileOfANewerProgramIsRefused) {
    TempDataDir dir;
    const QString path = dir.filePath("db.sqlite");
    QString error;
    {
        auto db = Database::open(path, dir.path(), "first", &error);
        ASSERT_TRUE(db) << error.toStdString();
        // user_version holds the schema version; it is set above the version this program knows.
        QSqlQuery(db->connection()).exec("PRAGMA user_version = 99");
    }
    // The second open fails with an error text and removes its connection name again.
    EXPECT_FALSE(Database::open(path, dir.path(), "second", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QSqlDatabase::contains("second")); // nothing left behind
}

TEST(DatabaseOpen, FailedCreationLeavesNoHalfSchema) {
    TempDataDir dir;
    const QString path = dir.filePath("db.sqlite");
    {
        QSqlDatabase raw = QSqlDatabase::addDatabase("QSQLITE", "raw");
        raw.setDatabaseName(path);
        ASSERT_TRUE(raw.open());
        // A pre-existing goods table that does not match the schema makes creation fail.
        QSqlQuery(raw).exec(R"(CREATE TABLE "goods" ("x" INTEGER))");
        raw.close();
    }
    QSqlDatabase::removeDatabase("raw");

    QString error;
    EXPECT_FALSE(Database::open(path, dir.path(), "test", &error));
    EXPECT_FALSE(error.isEmpty());

    {
        QSqlDatabase check = QSqlDatabase::addDatabase("QSQLITE", "check");
        check.setDatabaseName(path);
        ASSERT_TRUE(check.open());
        QSqlQuery tables(check);
        ASSERT_TRUE(tables.exec("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"));
        ASSERT_TRUE(tables.next());
        // Only the pre-existing table is left and user_version is still 0, so everything creation
        // had done was undone as a whole.
        EXPECT_EQ(tables.value(0).toInt(), 1);
        QSqlQuery version(check);
        ASSERT_TRUE(version.exec("PRAGMA user_version"));
        ASSERT_TRUE(version.next());
        EXPECT_EQ(version.value(0).toInt(), 0);
    }
    QSqlDatabase::removeDatabase("check");
}

TEST(DatabaseOpen, ConnectionNameInUseIsRefused) {
    TempDataDir dir;
    QString error;
    auto first = Database::open(dir.filePath("db.sqlite"), dir.path(), "same", &error);
    ASSERT_TRUE(first) << error.toStdString();
    // A second open under a name already registered fails, and the first database keeps its open
    // connection.
    EXPECT_FALSE(Database::open(dir.filePath("db.sqlite"), dir.path(), "same", &error));
    // The first one keeps its connection.
    EXPECT_TRUE(first->connection().isOpen());
}

} // namespace
