/*
 * Exercises the settings record kept in the ini table and the registrar records kept in POS. It
 * covers whole-record and single-field saves, two connections sharing one file, how new numbers
 * are assigned, and how NULL or missing values read back. The last test gives deviceGroups plain
 * in-memory records, with no database, and checks which of them it joins under one number.
 */
#include "db_test_util.h"

#include "db/pos_record.h"
#include "db/pos_rules.h"
#include "db/settings_record.h"

#include <QDate>
#include <limits>

namespace {

// Each single-field save must touch only its own column. saveTheme through the second connection
// must not undo the profile name and interval written by saveSettings, and saveActiveCloud from
// either connection must not undo the theme.
TEST_F(DbTest, OneFieldWritesLeaveTheOtherFieldsAlone) {
    // The engine and the desktop each hold the record they loaded; each stores only its field.
    auto other = openDb("other");
    ASSERT_TRUE(other);
    SettingsRecord edited = loadSettings(conn());
    edited.Naim_Prof = "Склад";
    edited.Interval = 9;
    ASSERT_TRUE(saveSettings(conn(), edited));
    ASSERT_TRUE(saveTheme(other->connection(), 2));
    ASSERT_TRUE(saveActiveCloud(conn(), true));
    SettingsRecord r = loadSettings(conn());
    EXPECT_EQ(r.themes, 2);
    EXPECT_TRUE(r.active_cloud);
    EXPECT_EQ(r.Naim_Prof, "Склад");
    EXPECT_EQ(r.Interval, 9);
    ASSERT_TRUE(saveActiveCloud(other->connection(), false));
    r = loadSettings(conn());
    EXPECT_FALSE(r.active_cloud);
    EXPECT_EQ(r.themes, 2);
}

TEST_F(DbTest, SettingsRoundTripEveryField) {
    SettingsRecord s = loadSettings(conn());
    ASSERT_GT(s.nn, 0);
    s.Naim_Prof = "Профиль";
    s.CatIN = "C:\\обмен\\in\\";
    s.CatOutArh = "/a/";
    s.Interval = 17;
    s.CatOut = "/o/";
    s.SyncDateTime = true;
    s.Num_dog_cloud = "123456789";
    s.password_cloud = "пароль";
    s.interval_cloud = 9;
    s.active_cloud = true;
    s.themes = 2;
    s.CatZ = "/z/";
    s.UpLoadZ = true;
    s.webPort = 18087;
    s.webActiv = true;
    s.webPosPort = 18088;
    s.webPosActiv = true;
    s.CatWeb = "/w/";
    s.CatMobile = "/m/";
    ASSERT_TRUE(saveSettings(conn(), s));

    const SettingsRecord r = loadSettings(conn());
    EXPECT_EQ(r.nn, s.nn);
    EXPECT_EQ(r.Naim_Prof, s.Naim_Prof);
    EXPECT_EQ(r.CatIN, s.CatIN);
    EXPECT_EQ(r.CatOutArh, s.CatOutArh);
    EXPECT_EQ(r.Interval, s.Interval);
    EXPECT_EQ(r.CatOut, s.CatOut);
    EXPECT_EQ(r.SyncDateTime, s.SyncDateTime);
    EXPECT_EQ(r.Num_dog_cloud, s.Num_dog_cloud);
    EXPECT_EQ(r.password_cloud, s.password_cloud);
    EXPECT_EQ(r.interval_cloud, s.interval_cloud);
    EXPECT_EQ(r.active_cloud, s.active_cloud);
    EXPECT_EQ(r.themes, s.themes);
    EXPECT_EQ(r.CatZ, s.CatZ);
    EXPECT_EQ(r.UpLoadZ, s.UpLoadZ);
    EXPECT_EQ(r.webPort, s.webPort);
    EXPECT_EQ(r.webActiv, s.webActiv);
    EXPECT_EQ(r.webPosPort, s.webPosPort);
    EXPECT_EQ(r.webPosActiv, s.webPosActiv);
    EXPECT_EQ(r.CatWeb, s.CatWeb);
    EXPECT_EQ(r.CatMobile, s.CatMobile);
    // Saving the loaded record updates its row in place rather than adding a second one.
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "ini")").toInt(), 1);
    EXPECT_EQ(scalar(R"(SELECT "webActiv" FROM "ini")").toInt(), 1); // Booleans as 0/1
}

TEST_F(DbTest, SettingsComeFromTheFirstRowAndAnEmptyTableGivesDefaults) {
    run(R"(INSERT INTO "ini" ("Naim_Prof", "Interval") VALUES ('второй', 60))");
    // The row created with the file comes first, so the inserted second row is never read.
    EXPECT_EQ(loadSettings(conn()).Naim_Prof, QString("Основной"));

    run(R"(DELETE FROM "ini")");
    const SettingsRecord empty = loadSettings(conn());
    // With no row, loadSettings gives nn 0 with the default values; a record with nn 0 is saved as
    // a new row, whose number then reads back above 0.
    EXPECT_EQ(empty.nn, 0);
    EXPECT_EQ(empty.Interval, 5);
    EXPECT_EQ(empty.webPort, 8087);

    // Saving the defaults of an empty table creates the row.
    SettingsRecord s = empty;
    s.Naim_Prof = "Новый";
    ASSERT_TRUE(saveSettings(conn(), s));
    const SettingsRecord r = loadSettings(conn());
    EXPECT_GT(r.nn, 0);
    EXPECT_EQ(r.Naim_Prof, QString("Новый"));
}

TEST_F(DbTest, RegistrarRoundTripKeeps64BitNumbersAndTheDate) {
    PosRecord p;
    p.num = 7;
    p.NaimLogical = "АТОЛ 30Ф";
    p.Naim_Org = "ООО \"Ромашка\"";
    p.width_check = 48;
    // 4294967296123 is above 2^32, and FN is set to the largest qint64, so any 32-bit step between
    // save and load would lose digits.
    p.NumProizv = 4294967296123LL;
    p.INN = 771234567890LL; // twelve digits: beyond 32 bits
    p.FormatCheck = 1;
    p.taxType = 4;
    p.noCheck = true;
    p.FN = std::numeric_limits<qint64>::max();
    p.FNDATE = QDate(2027, 2, 28);
    p.type_pos = 2;
    p.type_connect = 3;
    p.COM_port = 9;
    p.COM_BAUDRATE = 9;
    p.IPADDRESS = "192.168.100.200";
    p.IPPORT = 5555;
    p.ver_driver = "10.9";
    p.password = 26;
    p.TimeOut = 150;
    ASSERT_TRUE(savePos(conn(), p));

    const std::optional<PosRecord> r = findPos(conn(), 7);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->num, 7);
    EXPECT_EQ(r->NaimLogical, p.NaimLogical);
    EXPECT_EQ(r->Naim_Org, p.Naim_Org);
    EXPECT_EQ(r->width_check, p.width_check);
    EXPECT_EQ(r->NumProizv, p.NumProizv);
    EXPECT_EQ(r->INN, p.INN);
    EXPECT_EQ(r->FormatCheck, p.FormatCheck);
    EXPECT_EQ(r->taxType, p.taxType);
    EXPECT_EQ(r->noCheck, p.noCheck);
    EXPECT_EQ(r->FN, p.FN);
    EXPECT_EQ(r->FNDATE, p.FNDATE);
    EXPECT_EQ(r->type_pos, p.type_pos);
    EXPECT_EQ(r->type_connect, p.type_connect);
    EXPECT_EQ(r->COM_port, p.COM_port);
    EXPECT_EQ(r->COM_BAUDRATE, p.COM_BAUDRATE);
    EXPECT_EQ(r->IPADDRESS, p.IPADDRESS);
    EXPECT_EQ(r->IPPORT, p.IPPORT);
    EXPECT_EQ(r->ver_driver, p.ver_driver);
    EXPECT_EQ(r->password, p.password);
    EXPECT_EQ(r->TimeOut, p.TimeOut);

    // Stored in the forms other queries compare against.
    EXPECT_EQ(scalar(R"(SELECT "FNDATE" FROM "POS" WHERE "num" = 7)").toString(),
              QString("2027-02-28"));
    EXPECT_EQ(scalar(R"(SELECT typeof("INN") FROM "POS" WHERE "num" = 7)").toString(),
              QString("integer"));

    // An update of the same number replaces the row; no date is NULL.
    p.FNDATE = QDate();
    p.NaimLogical = "Касса 2";
    ASSERT_TRUE(savePos(conn(), p));
    // Two rows: the seeded registrar 1 plus number 7. Saving 7 again replaced its row rather than
    // adding a copy.
    EXPECT_EQ(countPos(conn()), 2);
    EXPECT_EQ(findPos(conn(), 7)->NaimLogical, QString("Касса 2"));
    EXPECT_FALSE(findPos(conn(), 7)->FNDATE.isValid());
    // An invalid QDate is written as NULL and reads back as invalid.
    EXPECT_TRUE(scalar(R"(SELECT "FNDATE" FROM "POS" WHERE "num" = 7)").isNull());
}

TEST_F(DbTest, RegistrarsListInNumberOrderAndMissingValuesReadAsZero) {
    // A bare row holding only its number, to see what every unset column reads as.
    run(R"(INSERT INTO "POS" ("num") VALUES (5))");
    PosRecord three;
    three.num = 3;
    ASSERT_TRUE(savePos(conn(), three));
    PosRecord next; // num 0: the next number
    next.NaimLogical = "новый";
    ASSERT_TRUE(savePos(conn(), next));

    std::vector<int> nums;
    for (const PosRecord& p : loadAllPos(conn())) {
        nums.push_back(p.num);
    }
    // The seeded 1, the saved 3, the raw 5, and then 6 for the record saved with number 0. That is
    // one above the highest number present, not the first gap at 2.
    EXPECT_EQ(nums, (std::vector<int>{1, 3, 5, 6}));

    const std::optional<PosRecord> bare = findPos(conn(), 5);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->INN, 0);
    EXPECT_EQ(bare->type_pos, 0);
    EXPECT_TRUE(bare->NaimLogical.isEmpty());
    EXPECT_FALSE(bare->noCheck);
    EXPECT_FALSE(bare->FNDATE.isValid());
    // An unknown number gives an empty optional rather than a default record.
    EXPECT_FALSE(findPos(conn(), 42));
}

} // namespace

// deviceGroups maps each record's number to the lowest number among the records joined with it,
// directly or through a chain of others.
TEST(DeviceGroups, RecordsThatReachOneDeviceShareTheLowestNumber) {
    // Serial records default to FN 0. Records 1 and 7 both have FN 0 yet stay apart, so a zero FN
    // joins nothing.
    const auto com = [](int num, int port, qint64 fn = 0) {
        PosRecord p;
        p.num = num;
        p.type_pos = 1;
        p.type_connect = 1;
        p.COM_port = port;
        p.FN = fn;
        return p;
    };
    const auto tcp = [](int num, int typePos, const QString& ip, int port) {
        PosRecord p;
        p.num = num;
        p.type_pos = typePos;
        p.type_connect = 3;
        p.IPADDRESS = ip;
        p.IPPORT = port;
        return p;
    };
    // 1 and 3 by port, 3 and 5 by storage: one chain. 2 and 4: one address of one make; 6 the
    // same address of the other make; 7 a port of its own.
    const std::vector<PosRecord> records{
        com(1, 1),       tcp(2, 1, "10.0.0.5", 7778), com(3, 1, 9001), tcp(4, 1, " 10.0.0.5", 7778),
        com(5, 4, 9001), tcp(6, 2, "10.0.0.5", 7778), com(7, 2)};
    // Record 4's address has a leading space yet it joins record 2, so addresses are compared
    // after trimming. Record 6 differs from 2 only in type_pos and keeps its own number.
    const std::map<int, int> expected{{1, 1}, {2, 2}, {3, 1}, {4, 2}, {5, 1}, {6, 6}, {7, 7}};
    EXPECT_EQ(deviceGroups(records), expected);
    // No records give an empty map.
    EXPECT_TRUE(deviceGroups({}).empty());
}
