// The settings window: its tabs, the editing of the settings record, the port and folder
// tests, the mobile-cashier settings and the theme.

#include "settings_window_fixture.h"

#include "db/ini_cashiers.h"
#include "ui/cashiers_tab.h"
#include "ui/main_settings_tab.h"
#include "ui/settings_editor.h"
#include "ui/status_line.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>

namespace {

// Collects the caption of every tab in index order, hidden tabs included, so that the whole order
// can be checked in one comparison.
QStringList tabTexts(const QTabWidget* tabs) {
    QStringList texts;
    for (int i = 0; i < tabs->count(); ++i) {
        texts << tabs->tabText(i);
    }
    return texts;
}

// Listening on port 0 lets the system choose an unused port. The probe closes when it goes out of
// scope, so the returned number was free a moment ago and is now held by nothing.
int freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::Any, 0);
    return probe.serverPort();
}

// Searches every level below parent for the object name. EXPECT_TRUE records a missing child
// without stopping the test, and the caller then gets nullptr.
template <class T> T* child(QWidget* parent, const char* name) {
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(found) << name;
    return found;
}

TEST_F(SettingsWindowTest, NineTabsInOrderWithTheCloudOrdersHiddenWithoutCloudExchange) {
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Настройки"));
    EXPECT_EQ(tabTexts(window->tabs()), QStringList({"Основные настройки", "Кассы", "Кассиры",
                                                     "Товары", "Чеки", "Очередь чеков", "Z-отчёты",
                                                     "Дополнительные сервисы", "Заказы в облаке"}));
    EXPECT_EQ(window->tabs()->currentIndex(), 0);
    // Index 8 is the cloud orders tab. The fixture's prepare() sets no cloud service, so the tab
    // starts hidden.
    EXPECT_FALSE(window->tabs()->isTabVisible(8));
    // showSettings counts tabs from 1, so 5 selects index 4 and 9 selects index 8, even though
    // that tab is hidden.
    window->showSettings(5);
    EXPECT_EQ(window->tabs()->currentIndex(), 4);
    window->showSettings(9); // asked for by number: shown
    EXPECT_EQ(window->tabs()->currentIndex(), 8);
    window->hide();
}

TEST_F(SettingsWindowTest, SaveAnsweredNoDiscardsAndYesStoresAndAsksForARestart) {
    auto* interval = child<QSpinBox>(window.get(), "Interval");
    auto* edit = child<QAbstractButton>(window.get(), "editSettings");
    auto* save = child<QAbstractButton>(window.get(), "saveSettings");
    auto* editCloud = child<QAbstractButton>(window.get(), "editCloud");
    auto* panel = child<QWidget>(window.get(), "mainPanel");
    auto* cloudPanel = child<QWidget>(window.get(), "cloudPanel");
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_FALSE(save->isEnabled());
    // A fresh data folder stores 5 here, read through the window's read-only connection.
    EXPECT_EQ(interval->value(), 5);

    // One click enables the panels of both tabs and disables the edit buttons of both, so either
    // tab's save button ends the same edit.
    edit->click();
    EXPECT_TRUE(panel->isEnabled());
    EXPECT_TRUE(cloudPanel->isEnabled()) << "both panels";
    EXPECT_FALSE(editCloud->isEnabled()) << "both buttons";
    interval->setValue(7);
    QSignalSpy restart(window.get(), &SettingsWindow::restartRequested);
    // The answerer installed in SetUp returns this flag, so false answers no to the confirmation
    // asked on save.
    answer = false;
    save->click();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0], SettingsEditor::kConfirmText);
    // Answering no discards the edit, and the form is read again from the stored record, so the
    // spin box goes back to 5.
    ASSERT_TRUE(settle());
    EXPECT_EQ(stored().Interval, 5);
    EXPECT_EQ(interval->value(), 5) << "edits discarded";
    EXPECT_FALSE(panel->isEnabled());
    EXPECT_TRUE(edit->isEnabled());
    EXPECT_EQ(restart.count(), 0);

    edit->click();
    interval->setValue(7);
    child<QLineEdit>(window.get(), "Num_dog_cloud")->setText("123456789");
    answer = true;
    // Saving with the cloud tab's button stores the edits made on both tabs. The restart request
    // carries true.
    child<QAbstractButton>(window.get(), "saveCloud")->click(); // the other tab's pair
    ASSERT_TRUE(processUntil([&] { return restart.count() == 1; }));
    EXPECT_TRUE(restart.at(0).at(0).toBool());
    EXPECT_EQ(stored().Interval, 7);
    EXPECT_EQ(stored().Num_dog_cloud, QStringLiteral("123456789"));
    EXPECT_FALSE(panel->isEnabled());
}

TEST_F(SettingsWindowTest, PortTestsReportByBalloonAndLeaveTheServerAsItsFlagSays) {
    auto* edit = child<QAbstractButton>(window.get(), "editSettings");
    auto* port = child<QSpinBox>(window.get(), "webPort");
    auto* active = child<QCheckBox>(window.get(), "webActiv");
    edit->click();

    struct Case {
        const char* name;
        int port;
        bool active;
        bool ok;
        bool running;
    };
    // This one free port serves the three in-range cases.
    const int free = freePort();
    const Case cases[] = {
        {"port out of range", 70000, true, false, false},
        {"inactive server stays stopped", free, false, true, false},
        {"active server stays on", free, true, true, true},
        {"the running server's own port passes", free, true, true, true},
    };
    // The cases share one server and run in order. After the third case the web server is running
    // on free, so the fourth case tests the port that the server itself holds.
    for (const Case& c : cases) {
        balloons.clear();
        port->setValue(c.port);
        active->setChecked(c.active);
        // false tests the web server's port and true tests the mobile one (webPosPort). Each test
        // reports exactly one balloon.
        window->mainTab()->testPort(false);
        ASSERT_TRUE(settle()) << c.name;
        ASSERT_EQ(balloons.size(), 1u) << c.name;
        EXPECT_EQ(balloons[0].error, !c.ok) << c.name;
        EXPECT_EQ(balloons[0].text,
                  c.ok ? QStringLiteral("Проверка создания веб-сервера пройдена успешно")
                       : QStringLiteral("Проверьте свободный порт или настройки файрволла"))
            << c.name;
        // After a test the server runs exactly when the flag box is ticked. The out-of-range port
        // leaves it stopped.
        EXPECT_EQ(servers->webRunning(), c.running) << c.name;
    }

    // A port another program holds fails and leaves the server off.
    QTcpServer other;
    // The other socket keeps its port held until the end of the test.
    ASSERT_TRUE(other.listen(QHostAddress::Any, 0));
    balloons.clear();
    child<QSpinBox>(window.get(), "webPosPort")->setValue(other.serverPort());
    child<QCheckBox>(window.get(), "webPosActiv")->setChecked(true);
    window->mainTab()->testPort(true);
    ASSERT_TRUE(settle());
    ASSERT_EQ(balloons.size(), 1u);
    EXPECT_TRUE(balloons[0].error);
    EXPECT_FALSE(servers->mobileRunning());
    // 8087 is the stored value of the fresh folder: the port tests changed only the form.
    EXPECT_EQ(stored().webPort, 8087) << "a test stores nothing";
}

TEST_F(SettingsWindowTest, FolderTestLogsEachFolderAndGoesOnPastAMissingOne) {
    child<QAbstractButton>(window.get(), "editSettings")->click();
    auto* in = child<QLineEdit>(window.get(), "CatIN");
    const QString missing = QDir(dir.path()).filePath("no-such-folder/");
    in->setText(missing);
    window->mainTab()->testFolders();
    ASSERT_TRUE(settle());
    // The missing folder is logged as not writable, and the check goes on to the folders after it.
    EXPECT_TRUE(log.contains("Каталог - \"" + missing + "\" - не доступен для записи."));
    const SettingsRecord s = stored();
    // Each remaining folder of the stored record is logged as writable and receives a test.txt as
    // its probe.
    for (const QString& folder : {s.CatOutArh, s.CatOut, s.CatZ, s.CatWeb, s.CatMobile}) {
        EXPECT_TRUE(log.contains("Каталог - \"" + folder + "\" - доступен для записи."))
            << folder.toStdString();
        EXPECT_TRUE(QFile::exists(QDir(folder).filePath("test.txt")));
    }
    // Where the operator is, too.
    EXPECT_TRUE(window->statusLine()->isError());
    EXPECT_TRUE(
        window->statusLine()->text().endsWith("Не доступны для записи: \"" + missing + "\"."))
        << window->statusLine()->text().toStdString();
    // Putting back the stored input folder makes every folder writable, so the status line leaves
    // its error state.
    in->setText(s.CatIN);
    window->mainTab()->testFolders();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(window->statusLine()->isError());
    EXPECT_TRUE(window->statusLine()->text().endsWith("Все каталоги доступны для записи."));
}

TEST_F(SettingsWindowTest, ClearMenuEmptiesAnInputFolderField) {
    child<QAbstractButton>(window.get(), "editSettings")->click();
    auto* in = child<QLineEdit>(window.get(), "CatIN");
    ASSERT_FALSE(in->text().isEmpty());
    // The action belongs to the field itself and is found by name.
    auto* clear = in->findChild<QAction*>("actionClear");
    ASSERT_TRUE(clear);
    EXPECT_EQ(in->contextMenuPolicy(), Qt::ActionsContextMenu);
    // ActionsContextMenu turns the field's action list into its right-click menu, so this single
    // action is the whole menu.
    EXPECT_EQ(in->actions(), QList<QAction*>{clear}) << "the field's context menu is this item";
    clear->trigger();
    EXPECT_TRUE(in->text().isEmpty());
    // CatZ is on the output side and has no clear action.
    EXPECT_FALSE(child<QLineEdit>(window.get(), "CatZ")->findChild<QAction*>("actionClear"))
        << "only the three input-side folders";
}

TEST_F(SettingsWindowTest, FirstClickOnACashierCreatesOneMobileSettingsRecord) {
    // Two cashiers, with codes 1 and 2, are written through the test's read-write connection.
    // refresh makes the window's read-only grid read them.
    exec(R"(INSERT INTO "cashiers" ("nn", "FIO", "password", "noSync") VALUES (1, 'Иванова', 1, 0),
            (2, 'Петров', 2, 0))");
    window->refresh();
    CashiersTab* tab = window->cashiers();
    ASSERT_EQ(tab->model()->rowCount(), 2);
    // Selecting row 1, then row 0, then row 1 again visits cashier 2 twice. The second visit must
    // not add a second record.
    tab->grid()->setCurrentIndex(tab->model()->index(1, 1));
    ASSERT_TRUE(settle());
    tab->grid()->setCurrentIndex(tab->model()->index(0, 1));
    ASSERT_TRUE(settle());
    tab->grid()->setCurrentIndex(tab->model()->index(1, 1));
    ASSERT_TRUE(settle());
    // Exactly one iniCashiers row exists for code 2, and two rows exist in all: one for each
    // cashier visited.
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "iniCashiers" WHERE "code_cash" = 2)").toInt(), 1);
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "iniCashiers")").toInt(), 2);

    child<QCheckBox>(tab, "summPosition")->setChecked(true);
    auto* registrar = child<QComboBox>(tab, "num_pos");
    // findData looks up the entry whose item data is 1, which need not be the entry at index 1.
    registrar->setCurrentIndex(registrar->findData(1));
    // The save writes to the current cashier, row 1, which has code 2.
    tab->saveMobileSettings();
    ASSERT_TRUE(settle());
    const auto record = findIniCashier(setup(), 2);
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->summPosition);
    // noClosePodbor was left untouched and stays false.
    EXPECT_FALSE(record->noClosePodbor);
    EXPECT_EQ(record->num_pos, 1);
}

TEST_F(SettingsWindowTest, ThemeIsStoredAloneOrWithThePendingEdits) {
    // When no edit is open, the theme is stored alone and Interval keeps its stored 5.
    window->storeTheme(2);
    ASSERT_TRUE(settle());
    EXPECT_EQ(stored().themes, 2);
    EXPECT_EQ(stored().Interval, 5);

    child<QAbstractButton>(window.get(), "editSettings")->click();
    child<QSpinBox>(window.get(), "Interval")->setValue(9);
    // During an edit, storing a theme also stores the pending Interval of 9 and ends the edit,
    // without a confirmation question.
    window->storeTheme(1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(stored().themes, 1);
    EXPECT_EQ(stored().Interval, 9);
    EXPECT_FALSE(window->editor()->isEditing());
    EXPECT_TRUE(questions.empty());
}

} // namespace
