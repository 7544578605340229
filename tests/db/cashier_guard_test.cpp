/*
 * Tests the cashier edit guard and the cashier lookups, each on a fresh database. editCashier
 * judges the row as stored: a password equal to the administrator password or one below it marks a
 * service row, and number 31 lies beyond the operator table while 30 passes. A refusal returns its
 * messages and leaves the row untouched, a database failure returns an error instead, and an
 * accepted ordinary edit also sets noSync.
 */
#include "db_test_util.h"

#include "db/cashier_guard.h"
#include "db/deployment_settings.h"

namespace {

class CashierGuardTest : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        // A leftover override would change the administrator password the cases expect; with it
        // unset, the default 30 applies unless a case deploys another.
        qunsetenv("TAMBLO_CHECK_ADMIN_PASSWORD");
    }

    // Every row gets the name Кассир plus its number and the same INN, so tests choose only
    // number, password and noSync.
    void insert(int nn, int password, bool noSync = false) {
        ASSERT_TRUE(insertCashier(
            conn(), {nn, QStringLiteral("Кассир %1").arg(nn), password, 500100732259LL, noSync}));
    }
};

TEST_F(CashierGuardTest, EditIsRefusedForServiceRowsAndRowsBeyondTheOperatorTable) {
    const QString service = kCashierServiceRecordMessage;
    const QString limit = kCashierLimitMessage;
    struct Case {
        const char* name;
        QString adminPassword; // empty: the default
        int nn;
        int password;
        QStringList messages; // empty: accepted
    };
    // With the default 30, passwords 30 and 29 are service rows and 28 is not; deploying 40 moves
    // the band to 40 and 39 and frees 30. When both rules fail, the service message comes first.
    const std::vector<Case> cases{
        {"administrator password", "", 5, 30, {service}},
        {"one below the administrator password", "", 5, 29, {service}},
        {"two below the administrator password", "", 5, 28, {}},
        {"number 31", "", 31, 7, {limit}},
        {"number 30", "", 30, 8, {}},
        {"number 1", "", 1, 1, {}},
        {"both rules", "", 31, 30, {service, limit}},
        {"deployed administrator password", "40", 5, 40, {service}},
        {"one below a deployed administrator password", "40", 5, 39, {service}},
        {"default password when another is deployed", "40", 5, 30, {}},
    };
    for (const Case& c : cases) {
        run(R"(DELETE FROM "cashiers")");
        run(R"(DELETE FROM "deployment")");
        if (!c.adminPassword.isEmpty()) {
            ASSERT_TRUE(setDeploymentValue(conn(), DeploymentKey::AdminPassword, c.adminPassword));
        }
        insert(c.nn, c.password);
        const CashierRecord before = *findCashier(conn(), c.nn);

        CashierRecord edited = before;
        edited.FIO = "Изменено";
        edited.inn = 1;
        const CashierEditResult result = editCashier(conn(), c.nn, edited);

        EXPECT_EQ(result.messages, c.messages) << c.name;
        EXPECT_EQ(result.accepted, c.messages.isEmpty()) << c.name;
        EXPECT_TRUE(result.error.isEmpty()) << c.name;
        const CashierRecord after = *findCashier(conn(), c.nn);
        // An accepted edit must show the new name and INN and be marked for sync; a refused one
        // keeps the inserted values and noSync false.
        if (result.accepted) {
            EXPECT_EQ(after.FIO, QString("Изменено")) << c.name;
            EXPECT_EQ(after.inn, 1) << c.name;
            EXPECT_TRUE(after.noSync) << c.name;
        } else {
            EXPECT_EQ(after.FIO, before.FIO) << c.name;
            EXPECT_EQ(after.inn, before.inn) << c.name;
            EXPECT_FALSE(after.noSync) << c.name;
        }
    }
}

TEST_F(CashierGuardTest, RulesLookAtTheStoredRowNotTheEditedValues) {
    // A service row cannot be edited into an ordinary one...
    insert(29, 30);
    // Row 29 has password 30, the default administrator password, so lowering its password to 5 is
    // still refused.
    CashierRecord edited = *findCashier(conn(), 29);
    edited.password = 5;
    EXPECT_FALSE(editCashier(conn(), 29, edited).accepted);
    EXPECT_EQ(findCashier(conn(), 29)->password, 30);

    // ...and an ordinary row may take a new number and password.
    insert(3, 3);
    edited = *findCashier(conn(), 3);
    edited.nn = 4;
    edited.password = 44;
    ASSERT_TRUE(editCashier(conn(), 3, edited).accepted);
    // Renumbering moves the row: number 3 no longer exists, and number 4 holds the new password.
    EXPECT_FALSE(findCashier(conn(), 3));
    EXPECT_EQ(findCashier(conn(), 4)->password, 44);
}

TEST_F(CashierGuardTest, SynchronisedEditClearsNoSyncAndChangeSetsIt) {
    insert(2, 2, /*noSync=*/true);
    CashierRecord row = *findCashier(conn(), 2);
    // The Synchronised kind clears noSync, here from true to false.
    ASSERT_TRUE(editCashier(conn(), 2, row, CashierEditKind::Synchronised).accepted);
    EXPECT_FALSE(findCashier(conn(), 2)->noSync);
    row.noSync = false; // ignored: a change always marks the row
    ASSERT_TRUE(editCashier(conn(), 2, row).accepted);
    EXPECT_TRUE(findCashier(conn(), 2)->noSync);
}

TEST_F(CashierGuardTest, DatabaseFailuresAreReportedAndChangeNothing) {
    insert(1, 11);
    insert(2, 12);
    CashierRecord clash = *findCashier(conn(), 2);
    clash.password = 11; // passwords are unique
    // Password 11 already belongs to cashier 1, so the update fails in the database: no rule
    // message, a non-empty error, and password 12 and noSync false are kept.
    const CashierEditResult duplicate = editCashier(conn(), 2, clash);
    EXPECT_FALSE(duplicate.accepted);
    EXPECT_TRUE(duplicate.messages.isEmpty());
    EXPECT_FALSE(duplicate.error.isEmpty());
    EXPECT_EQ(findCashier(conn(), 2)->password, 12);
    EXPECT_FALSE(findCashier(conn(), 2)->noSync);

    // Number 9 was never inserted, so the edit reports an error.
    const CashierEditResult missing = editCashier(conn(), 9, clash);
    EXPECT_FALSE(missing.accepted);
    EXPECT_FALSE(missing.error.isEmpty());
}

TEST_F(CashierGuardTest, CashiersListInNumberOrder) {
    insert(12, 120);
    insert(3, 130);
    insert(7, 70);
    std::vector<int> nns;
    for (const CashierRecord& c : loadCashiers(conn())) {
        nns.push_back(c.nn);
    }
    EXPECT_EQ(nns, (std::vector<int>{3, 7, 12}));
    EXPECT_EQ(findCashierByPassword(conn(), 70)->nn, 7);
    EXPECT_EQ(findCashier(conn(), 12)->inn, 500100732259LL);
}

} // namespace
