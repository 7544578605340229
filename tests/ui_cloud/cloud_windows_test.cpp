// The cloud tabs of the settings window and the support window against the real PostgreSQL
// of the cloud tests.

#include "cloud/cloud_test_support.h"
#include "settings_window_fixture.h"

#include "ui/cloud_orders_tab.h"
#include "ui/cloud_services_tab.h"
#include "ui/support_window.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

namespace {

// Runs the settings window's cloud tabs and the support window against a freshly emptied cloud
// database that holds one active account. prepare() points the process at the cloud test
// environment, empties the database, adds the account and creates the CloudService that the
// support window uses. afterStartup() then stores the account's number and password in the
// settings and turns cloud exchange on. The tests rely on that, for instance when the cloud tab is
// visible. Each test drives a tab or window, waits for its asynchronous work with settle() or
// processUntil(), and checks both what the user sees and the rows left in the database.
class CloudWindowsTest : public SettingsWindowTest {
protected:
    void prepare() override {
        setCloudEnvironment();
        cloudDb.reset();
        cloudDb.addAccount(kAccount, kAccountPassword, true);
        cloud = std::make_shared<CloudService>();
    }
    void afterStartup() override {
        SettingsRecord s = loadSettings(setup());
        s.Num_dog_cloud = kAccount;
        s.password_cloud = kAccountPassword;
        s.active_cloud = true;
        ASSERT_TRUE(saveSettings(setup(), s));
    }
    // The base fixture is torn down first, and only then is the cloud environment cleared, so the
    // window's own teardown still runs with the environment it was started in.
    void TearDown() override {
        SettingsWindowTest::TearDown();
        clearCloudEnvironment();
    }

    CloudDb cloudDb;
};

TEST_F(CloudWindowsTest, OrdersTabListsTheAccountsOrdersAndTheGoodsOfTheSelectedOne) {
    // The order's total, 151, is the sum of its two lines, 91 + 60. The phone number given here
    // should come back in column 5 of the orders grid.
    cloudDb.addPayableOrder(
        kAccount, "A-1", 1,
        {{"101", "Хлеб", "2", "45.5", "91"}, {"202", "Молоко", "1", "60", "60"}}, "151", "0",
        79001234567LL);
    // This order belongs to a different account, so the tab must not list it. That is why exactly
    // one row is expected below.
    cloudDb.addPayableOrder("999999999", "B-1", 1, {{"1", "Чужой", "1", "1", "1"}}, "1", "0");
    // Tab 8 is visible only because afterStartup() switched cloud exchange on.
    EXPECT_TRUE(window->tabs()->isTabVisible(8)) << "cloud exchange is on";
    CloudOrdersTab* tab = window->cloudOrders();
    tab->refresh();
    ASSERT_TRUE(settle());
    ASSERT_EQ(tab->orders()->rowCount(), 1) << "only the account's orders";
    EXPECT_EQ(tab->orders()->data(tab->orders()->index(0, 0), Qt::DisplayRole).toString(), "A-1");
    EXPECT_EQ(tab->orders()->data(tab->orders()->index(0, 5), Qt::DisplayRole).toString(),
              "79001234567");
    // Selecting an order is what loads its goods, so the goods model is checked only after the
    // selection has settled.
    tab->grid()->setCurrentIndex(tab->orders()->index(0, 0));
    ASSERT_TRUE(settle());
    ASSERT_EQ(tab->goods()->rowCount(), 2);
    // The price "45.5" from the database is shown as "45,5", with a decimal comma.
    EXPECT_EQ(tab->goods()->data(tab->goods()->index(0, 3), Qt::DisplayRole).toString(), "45,5");
    EXPECT_EQ(tab->footer()->text(), "Сумма: 151");
}

TEST_F(CloudWindowsTest, ConnectionTestReportsByBalloons) {
    window->cloudServices()->testConnection();
    ASSERT_TRUE(settle());
    ASSERT_FALSE(balloons.empty());
    EXPECT_FALSE(balloons[0].error);
    EXPECT_EQ(balloons[0].title, "Успешно");
    EXPECT_EQ(balloons[0].text, "Проверка связи с облаком пройдена успешно");
    // A successful test also leaves exactly one row in run_users recording the check.
    EXPECT_EQ(
        cloudDb.scalar("SELECT count(*) FROM run_users WHERE info = 'Проверка связи с облаком'")
            .toInt(),
        1);

    balloons.clear();
    // Changing every user's password makes the stored settings password wrong, so the second check
    // must fail with a single error balloon.
    cloudDb.exec("UPDATE users SET password = 'other'");
    window->cloudServices()->testConnection();
    ASSERT_TRUE(settle());
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_TRUE(balloons[0].error);
    EXPECT_EQ(balloons[0].text, "Проверьте логин и пароль");
}

TEST_F(CloudWindowsTest, SupportRequestIsOpenedNumberedAndSent) {
    SupportWindow support(engine.get(), cloud);
    QSignalSpy opened(&support, &SupportWindow::opened);
    support.open();
    ASSERT_TRUE(processUntil([&] { return opened.count() == 1; }));
    EXPECT_TRUE(opened.at(0).at(0).toBool());
    EXPECT_TRUE(support.isVisible());
    // The request number comes from db_support. With the table empty, the first request gets 1,
    // and its row is written as soon as the window opens.
    EXPECT_EQ(support.request().id_sprint, 1) << "an empty table gives number 1";
    EXPECT_EQ(cloudDb.scalar("SELECT count(*) FROM db_support").toInt(), 1)
        << "the request exists before anything is typed";

    support.findChild<QLineEdit*>("name_client")->setText("Анна");
    auto* phone = support.findChild<QLineEdit*>("num_tel");
    // With the cursor at the start, the typed digits fill the field from the beginning. They are
    // stored below in the "+7(900)123-45-67" form.
    phone->setCursorPosition(0);
    QTest::keyClicks(phone, "9001234567");
    support.findChild<QPlainTextEdit*>("message")->setPlainText("Не печатает\nчек");
    // The capture must exist before send() so that it catches the box announcing the request
    // number.
    CapturedMessages messages;
    QSignalSpy sent(&support, &SupportWindow::sent);
    support.send();
    ASSERT_TRUE(processUntil([&] { return sent.count() == 1; }));
    EXPECT_TRUE(sent.at(0).at(0).toBool());
    ASSERT_EQ(messages.all().size(), 1u);
    EXPECT_EQ(messages.all()[0].text, "Номер вашей заявки - 1");
    EXPECT_FALSE(support.isVisible());
    // Stored values are trimmed before comparison because the column may hold surrounding spaces.
    EXPECT_EQ(cloudDb.scalar("SELECT trim(num_tel) FROM db_support WHERE id_sprint = 1").toString(),
              "+7(900)123-45-67");
    EXPECT_EQ(
        cloudDb.scalar("SELECT trim(name_client) FROM db_support WHERE id_sprint = 1").toString(),
        "Анна");
}

} // namespace
