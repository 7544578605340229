// The tabs "Кассы", "Кассиры" and "Товары": edits stored through the engine, the
// confirmations before emptying a list, the service commands and the cashier synchronisation
// on two emulated logical devices.

#include "settings_window_fixture.h"

#include "db/cashier_guard.h"
#include "db/goods_catalogue.h"
#include "db/pos_record.h"
#include "db/print_journal.h"
#include "fiscal/emulator/shtrih_admin.h"
#include "fiscal/shtrih_driver.h"
#include "ui/cashiers_tab.h"
#include "ui/device_list_tab.h"
#include "ui/goods_tab.h"
#include "ui/shift_reports_tab.h"
#include "ui/status_line.h"

#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <utility>

namespace {

// Works over a plain action list, so both a menu bar and a submenu can be compared. Separators
// read as "-".
QStringList menuTexts(const QList<QAction*>& actions) {
    QStringList texts;
    for (const QAction* action : actions) {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

class DeviceListsTest : public SettingsWindowTest {
protected:
    // Puts two emulated devices in the data folder's registrars folder: the default one, and a
    // second one named "Касса 2".
    void prepare() override {
        const QString registrars = QDir(dir.path()).filePath("registrars");
        shtrih_emu::ensureDefaultDevice(registrars);
        QString error;
        // If the emulator refuses the second device, the test stops here with its reason.
        ASSERT_TRUE(shtrih_emu::addDevice(registrars, 2, "Касса 2", 2, &error))
            << error.toStdString();
    }

    // Reads one device's status and digs out the rows of its table "2". A missing level turns into
    // an empty object along the way, and a device with no status gives an empty array.
    QJsonArray operatorTable(int ld) const {
        const auto status = shtrih_emu::status(QDir(dir.path()).filePath("registrars"), ld);
        return status ? status->value("tables")
                            .toObject()
                            .value("2")
                            .toObject()
                            .value("rows")
                            .toArray()
                      : QJsonArray();
    }
    // Returns the "2 Имя" field of the row whose "row" number matches. An absent row gives an
    // empty string, which never equals a non-empty name.
    QString tableName(int ld, int row) const {
        for (const auto& value : operatorTable(ld)) {
            const QJsonObject r = value.toObject();
            if (r.value("row").toInt() == row) {
                return r.value("2 Имя").toString();
            }
        }
        return {};
    }
};

TEST_F(DeviceListsTest, DeviceListShowsItsColumnsMenuAndConnectionChoices) {
    DeviceListTab* tab = window->deviceList();
    QStringList titles;
    // Collects the title of every column, so a column that is added, removed or moved fails the
    // comparison.
    for (int c = 0; c < tab->model()->columnCount(); ++c) {
        titles << tab->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    }
    EXPECT_EQ(titles, QStringList({"Номер лог.устройства", "Наименование устройства", "ИНН",
                                   "Наименование ООО или ИП", "Зав. ном. производителя", "№ ФН",
                                   "Срок действия ФН", "Система налогооблажения", "Без чека"}));
    EXPECT_EQ(menuTexts(tab->menuBar()->actions()),
              QStringList({"Добавить", "Сохранить", "Очистить", "Обслуживание"}));
    auto* service = tab->findChild<QMenu*>("menuService");
    ASSERT_TRUE(service);
    EXPECT_EQ(menuTexts(service->actions()),
              QStringList({"&X - отчёт", "&Z - отчёт", "-", "Продолжить печать", "Аннулировать",
                           "Свойства", "-", "Заполнить", "Найти кассы"}));
    // The list shows rates but stores positions: the seventh entry, "115200", carries 6 as its
    // data.
    auto* baud = tab->findChild<QComboBox*>("COM_BAUDRATE");
    ASSERT_TRUE(baud);
    EXPECT_EQ(baud->itemText(6), QStringLiteral("115200"));
    EXPECT_EQ(baud->itemData(6).toInt(), 6) << "the index is stored, not the rate";
    EXPECT_EQ(tab->findChild<QComboBox*>("COM_port")->itemText(8), QStringLiteral("COM9"));
}

TEST_F(DeviceListsTest, GridEditsAndThePanelAreStoredAndARefusedEditShowsTheStoredValue) {
    DeviceListTab* tab = window->deviceList();
    ASSERT_EQ(tab->model()->rowCount(), 1);
    tab->grid()->setCurrentIndex(tab->model()->index(0, 3));
    ASSERT_TRUE(tab->model()->setData(tab->model()->index(0, 3), "ООО Ромашка", Qt::EditRole));
    // Column 7 holds the tax system as a number, and 2 displays as "Упрощенная доход".
    ASSERT_TRUE(tab->model()->setData(tab->model()->index(0, 7), 2, Qt::EditRole));
    // The edits are stored through the engine, so settle() waits for them before the record is
    // read back through setup().
    ASSERT_TRUE(settle());
    auto pos = findPos(setup(), 1);
    ASSERT_TRUE(pos);
    EXPECT_EQ(pos->Naim_Org, QStringLiteral("ООО Ромашка"));
    EXPECT_EQ(pos->taxType, 2);
    EXPECT_EQ(tab->model()->data(tab->model()->index(0, 7), Qt::DisplayRole).toString(),
              QStringLiteral("Упрощенная доход"));

    // The panel's choices and "Применить".
    tab->findChild<QComboBox*>("COM_BAUDRATE")->setCurrentIndex(3);
    // The connection type at position 2 is stored as 3, one more than its position. The baud rate
    // set to position 3 is stored as 3.
    tab->findChild<QComboBox*>("type_connect")->setCurrentIndex(2);
    tab->findChild<QLineEdit*>("IPADDRESS")->setText("192.168.1.50");
    tab->findChild<QSpinBox*>("IPPORT")->setValue(5555);
    // The panel's values are checked only after applyPanel, the call that stores them.
    tab->applyPanel();
    ASSERT_TRUE(settle());
    pos = findPos(setup(), 1);
    EXPECT_EQ(pos->COM_BAUDRATE, 3);
    EXPECT_EQ(pos->type_connect, 3);
    EXPECT_EQ(pos->IPADDRESS, QStringLiteral("192.168.1.50"));
    EXPECT_EQ(pos->IPPORT, 5555);

    // "Добавить", then a logical number another record holds: refused, logged, shown back.
    tab->addRecord();
    ASSERT_TRUE(settle());
    ASSERT_EQ(tab->model()->rowCount(), 2);
    EXPECT_EQ(tab->model()->at(1)->num, 2);
    // setData accepts the clashing number 1, but the store is refused after settle. The grid shows
    // 2 again and the log names the clash.
    ASSERT_TRUE(tab->model()->setData(tab->model()->index(1, 0), 1, Qt::EditRole));
    ASSERT_TRUE(settle());
    EXPECT_EQ(tab->model()->data(tab->model()->index(1, 0), Qt::DisplayRole).toInt(), 2);
    EXPECT_TRUE(
        log.contains("Не удалось записать кассу № 1 - Касса с номером 1 уже есть в списке"));
    // Record 2 is still stored, so the refusal neither removed nor renumbered it.
    EXPECT_TRUE(findPos(setup(), 2));
}

TEST_F(DeviceListsTest, EmptyingAListAsksFirstNamingHowManyRecordsGo) {
    // Three goods give the number that the goods question must name.
    ASSERT_TRUE(importGoods(setup(),
                            {{0, 1, "Хлеб", "шт", Money::fromWhole(45), {}, {}},
                             {0, 2, "Молоко", "шт", Money::fromWhole(60), {}, {}},
                             {0, 3, "Сыр", "кг", Money::fromWhole(700), {}, {}}},
                            false, nullptr));
    window->refresh();
    // Each case pairs a clearing action with the exact question it must raise and the query that
    // counts what is left.
    struct Case {
        const char* name;
        std::function<void()> clear;
        QString question;
        QString countSql;
        int before;
    } cases[] = {
        {"goods", [&] { window->goods()->clearAll(); },
         "Удалить все товары? Будет удалено записей: 3.", R"(SELECT COUNT(*) FROM "goods")", 3},
        {"registrars", [&] { window->deviceList()->clearAll(); },
         "Удалить все кассы из списка? Будет удалено записей: 1.", R"(SELECT COUNT(*) FROM "POS")",
         1},
    };
    for (const Case& c : cases) {
        // questions is emptied so only this pass's question is counted, and answer set to false
        // declines it.
        questions.clear();
        answer = false;
        c.clear();
        ASSERT_TRUE(settle()) << c.name;
        ASSERT_EQ(questions.size(), 1u) << c.name;
        EXPECT_EQ(questions[0], c.question) << c.name;
        // A declined question keeps every row: 3 goods, or 1 register.
        EXPECT_EQ(scalar(c.countSql).toInt(), c.before) << c.name << ": No keeps them";
        // Run again with the answer accepted, the same action empties the table.
        answer = true;
        c.clear();
        ASSERT_TRUE(settle()) << c.name;
        EXPECT_EQ(scalar(c.countSql).toInt(), 0) << c.name;
    }
    // Both grids show the emptied tables.
    EXPECT_EQ(window->goods()->model()->rowCount(), 0);
    EXPECT_EQ(window->deviceList()->model()->rowCount(), 0);
}

// An entry the fiscal storage could not decide stops every record that reaches that storage:
// the list says which and how to settle it, and says nothing once it is settled.
TEST_F(DeviceListsTest, DeviceListSaysWhichRegistrarsAJournalEntryHoldsBack) {
    // Record 2 is saved first with a new storage number. Record 1 is then reloaded and given the
    // same number, so both records reach one storage.
    PosRecord second = *findPos(setup(), 1);
    second.num = 2;
    second.FN = 9999078900012345;
    ASSERT_TRUE(savePos(setup(), second));
    PosRecord first = *findPos(setup(), 1);
    first.FN = second.FN;
    ASSERT_TRUE(savePos(setup(), first));
    // The entry names only registrar 1 and that storage. Once a reason is set, the entry is left
    // undecided.
    journal::Entry entry;
    entry.kind = journal::kind::kCheckFile;
    entry.key = QStringLiteral("ch_7.txt");
    entry.registrar = 1;
    entry.make = 1;
    entry.fiscalStorage = QString::number(second.FN);
    entry.lastDocument = 41;
    entry.documentKind = journal::document::kReceipt;
    entry.operationType = 1;
    entry.total = Money::fromWhole(1007);
    const std::optional<qint64> id = journal::open(setup(), entry);
    ASSERT_TRUE(id);
    ASSERT_TRUE(journal::setReason(setup(), *id, QStringLiteral("касса недоступна")));
    window->refresh();
    const auto* note = window->deviceList()->findChild<StatusLine*>("journalNote");
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->isHidden());
    // Both registers are listed, because each one reaches the storage the entry names.
    EXPECT_TRUE(note->text().contains("Новые документы не печатаются на кассах № 1, 2"))
        << note->text().toStdString();
    // The note spells out the settle command with this entry's id filled in.
    EXPECT_TRUE(note->text().contains(
        QStringLiteral("tamblo-checkd journal settle %1 printed|not-printed").arg(*id)))
        << note->text().toStdString();

    // Removing the entry and refreshing hides the note, so the note follows the journal on each
    // refresh.
    ASSERT_TRUE(journal::remove(setup(), *id));
    window->refresh();
    EXPECT_TRUE(note->isHidden());
}

TEST_F(DeviceListsTest, GoodsEditsAreStored) {
    ASSERT_TRUE(
        importGoods(setup(), {{0, 1, "Хлеб", "шт", Money::fromWhole(45), {}, {}}}, false, nullptr));
    window->refresh();
    auto* model = window->goods()->model();
    ASSERT_EQ(model->rowCount(), 1);
    // The price takes a decimal comma: "47,5" is stored as 475000 units, four decimal places. Text
    // that is not a number is rejected by setData itself.
    ASSERT_TRUE(model->setData(model->index(0, 4), "47,5", Qt::EditRole));
    EXPECT_FALSE(model->setData(model->index(0, 4), "дорого", Qt::EditRole)) << "not a price";
    ASSERT_TRUE(settle());
    EXPECT_EQ(loadGoods(setup()).at(0).Price, Money::fromUnits(475000));
    EXPECT_EQ(model->data(model->index(0, 4), Qt::DisplayRole).toString(), QStringLiteral("47,5"));
}

TEST_F(DeviceListsTest, SynchronisationFillsCashiersFromTheFirstDeviceAndWritesThemToTheSecond) {
    QString error;
    // Puts a name into device 1's operator table, which the synchronisation reads into the third
    // cashier record.
    ASSERT_TRUE(shtrih_emu::setState(QDir(dir.path()).filePath("registrars"), 1, "table",
                                     "2.3.2=Иванова", &error));
    window->cashiers()->synchronise();
    ASSERT_TRUE(settle());
    const auto cashiers = loadCashiers(setup());
    // After one run there are 28 cashier records, none marked, and each name also sits in device
    // 2's table at the same row number.
    ASSERT_EQ(cashiers.size(), 28u);
    EXPECT_EQ(cashiers[2].FIO, QStringLiteral("Иванова")) << "read from device 1";
    for (const CashierRecord& c : cashiers) {
        EXPECT_FALSE(c.noSync) << c.nn;
        EXPECT_EQ(tableName(2, c.nn), c.FIO) << "device 2 row " << c.nn;
    }
    EXPECT_EQ(window->cashiers()->model()->rowCount(), 28);

    // An edit marks the cashier; the next run writes it to every device and clears the mark.
    auto* model = window->cashiers()->model();
    // Row 4 is cashier 5. The edit sets that cashier's mark, which the grid shows as a tick in
    // column 4.
    ASSERT_TRUE(model->setData(model->index(4, 1), "Сидоров", Qt::EditRole));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(findCashier(setup(), 5)->noSync);
    EXPECT_TRUE(model->data(model->index(4, 4), Qt::CheckStateRole) == Qt::Checked);
    window->cashiers()->synchronise();
    ASSERT_TRUE(settle());
    EXPECT_FALSE(findCashier(setup(), 5)->noSync);
    EXPECT_EQ(tableName(1, 5), QStringLiteral("Сидоров"));
    EXPECT_EQ(tableName(2, 5), QStringLiteral("Сидоров"));
    // The second run updates cashier 5 in place instead of adding a record, so the count stays 28.
    EXPECT_EQ(loadCashiers(setup()).size(), 28u) << "no second copy";
}

TEST_F(DeviceListsTest, CashierRulesRefuseWithTheirMessages) {
    // Cashiers 29 and 31 are written by SQL, so the grid shows two rows for the rules to guard.
    exec(R"(INSERT INTO "cashiers" ("nn", "FIO", "password", "noSync") VALUES
            (29, 'АДМИНИСТРАТОР', 29, 0), (31, 'Лишний', 31, 0))");
    window->refresh();
    CapturedMessages messages;
    auto* model = window->cashiers()->model();
    ASSERT_EQ(model->rowCount(), 2);
    // Both edits get true from setData. The refusals come later, after settle, as message boxes.
    ASSERT_TRUE(model->setData(model->index(0, 1), "Другой", Qt::EditRole));
    ASSERT_TRUE(model->setData(model->index(1, 1), "Другой", Qt::EditRole));
    ASSERT_TRUE(settle());
    QStringList texts;
    for (const auto& m : messages.all()) {
        texts << m.text;
    }
    // Both rule messages must be among the boxes, in any order.
    EXPECT_TRUE(texts.contains(kCashierServiceRecordMessage)) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(kCashierLimitMessage)) << texts.join('|').toStdString();
    // The first row shows its stored name again, so the refused edit left nothing behind.
    EXPECT_EQ(model->data(model->index(0, 1), Qt::DisplayRole).toString(),
              QStringLiteral("АДМИНИСТРАТОР"));
}

TEST_F(DeviceListsTest, FillAddsOneRecordPerLogicalDeviceWithItsParameters) {
    // The table is emptied first, so every record comes from the fill.
    exec(R"(DELETE FROM "POS")");
    window->refresh();
    CapturedMessages messages;
    window->deviceList()->findChild<QAction*>("actionFill")->trigger();
    ASSERT_TRUE(settle());
    // No message box means each device's parameters were read.
    EXPECT_TRUE(messages.all().empty()) << "every read succeeded";
    const auto all = loadAllPos(setup());
    ASSERT_EQ(all.size(), 2u);
    for (const PosRecord& pos : all) {
        SCOPED_TRACE(pos.num);
        EXPECT_EQ(pos.type_pos, 1);
        EXPECT_EQ(pos.FormatCheck, 1);
        EXPECT_NE(pos.INN, 0);
        EXPECT_NE(pos.NumProizv, 0);
        EXPECT_NE(pos.FN, 0);
        EXPECT_FALSE(pos.Naim_Org.isEmpty());
        EXPECT_GT(pos.width_check, 0) << "the receipt width, as start-up reads it";
        EXPECT_TRUE(pos.FNDATE.isValid()) << "the fiscal storage expiry, as start-up reads it";
    }
    // The second record carries "Касса 2", the device name given in prepare.
    EXPECT_EQ(all[1].NaimLogical, QStringLiteral("Касса 2")) << "the driver's device name";
    EXPECT_EQ(window->deviceList()->model()->rowCount(), 2);

    // A second fill leaves the records there alone.
    window->deviceList()->findChild<QAction*>("actionFill")->trigger();
    // The count stays 2, so the existing records were neither duplicated nor replaced.
    ASSERT_TRUE(settle());
    EXPECT_EQ(loadAllPos(setup()).size(), 2u);
}

TEST_F(DeviceListsTest, ServiceCommandsRunOnTheEngineAndLogTheirOutcome) {
    DeviceListTab* tab = window->deviceList();
    // Row 0, register 1, is made current before the commands run.
    tab->grid()->setCurrentIndex(tab->model()->index(0, 0));
    tab->findChild<QAction*>("actionXReport")->trigger();
    tab->findChild<QAction*>("actionZReport")->trigger();
    ASSERT_TRUE(settle());
    const QStringList lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l.startsWith("Выполнен X-отчёт. ");
    })) << lines.join('\n').toStdString();
    // After the Z report, the fixture's zReports list holds only 1.
    EXPECT_EQ(zReports, std::vector<int>({1}));

    CapturedMessages messages;
    tab->findChild<QAction*>("actionProperties")->trigger();
    ASSERT_TRUE(settle());
    ASSERT_EQ(messages.all().size(), 1u);
    EXPECT_EQ(messages.all()[0].title, "Свойства");
    // The properties box reports the register's port, COM1 here.
    EXPECT_TRUE(messages.all()[0].text.contains("COM порт: COM1"))
        << messages.all()[0].text.toStdString();
}

// The outcome of a service command shows in the window's status line, not only in the hidden
// monitor.
TEST_F(DeviceListsTest, ServiceCommandOutcomesShowInTheStatusLine) {
    DeviceListTab* tab = window->deviceList();
    tab->grid()->setCurrentIndex(tab->model()->index(0, 0));
    tab->findChild<QAction*>("actionXReport")->trigger();
    ASSERT_TRUE(settle());
    StatusLine* line = window->statusLine();
    // The status line puts the command's name in front of the driver's outcome.
    EXPECT_TRUE(line->text().contains("X-отчёт: Выполнен X-отчёт. Штрих-М - "))
        << line->text().toStdString();
    EXPECT_FALSE(line->isError());

    // A driver that fails: the message box, and the status line in the error colour.
    CapturedMessages messages;
    QString error;
    // The emulator is told to fail PrintReportWithoutCleaning on device 1, so the next X report
    // fails in the driver.
    ASSERT_TRUE(shtrih_emu::setState(QDir(dir.path()).filePath("registrars"), 1, "raise",
                                     "PrintReportWithoutCleaning", &error))
        << error.toStdString();
    tab->findChild<QAction*>("actionXReport")->trigger();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(
        line->text().endsWith("X-отчёт: Штрих-М: сбой при вызове PrintReportWithoutCleaning"))
        << line->text().toStdString();
    // The failure turns the line to the error colour and raises exactly one box.
    EXPECT_TRUE(line->isError());
    EXPECT_EQ(messages.all().size(), 1u);
}

// Numbers typed into the goods grid as an operator types them: a point is the decimal comma.
TEST_F(DeviceListsTest, GoodsNumbersTypedWithAPointAreStored) {
    ASSERT_TRUE(
        importGoods(setup(), {{0, 1, "Хлеб", "шт", Money::fromWhole(45), {}, {}}}, false, nullptr));
    window->refresh();
    // The window has to be shown and active for the key clicks to reach the focused widget.
    window->showSettings(4);
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTableView* grid = window->goods()->grid();
    // Sends each key to whichever widget has focus, so the keys reach the editor they open. Return
    // then commits the edit.
    auto type = [&](int column, const char* keys) {
        grid->setFocus();
        grid->setCurrentIndex(window->goods()->model()->index(0, column));
        for (const char key : std::string(keys)) {
            QTest::keyClick(QApplication::focusWidget(), key);
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCoreApplication::processEvents(); // the edit is committed by a queued call
        ASSERT_TRUE(settle());
    };
    type(4, "12.5");  // "Цена"
    type(3, "-2.25"); // "Остаток": a stock may be short
    type(0, "10x5");  // "Код": digits only
    const GoodsRecord stored = loadGoods(setup()).at(0);
    // 12.5 is stored as 125000 units and -2.25 as -22500, so the point reads as the decimal comma.
    // The x in "10x5" never reaches the code, which becomes 105.
    EXPECT_EQ(stored.Price, Money::fromUnits(125000));
    EXPECT_EQ(stored.Ost, Money::fromUnits(-22500));
    EXPECT_EQ(stored.code, 105);
}

// "Button1" of the tab "Z-отчёты" makes logical device 1 current, and does nothing else: no
// log line, no password put into the driver.
TEST_F(DeviceListsTest, Button1MakesLogicalDeviceOneCurrentQuietly) {
    // No driver call in this test sets this value, so finding it still in place shows that nothing
    // wrote the password.
    static constexpr int kMarker = 4711;
    // Reads the active device and password through engine->call. With selectSecondFirst set, it
    // first makes device 2 active and puts the marker in the password.
    auto active = [this](bool selectSecondFirst) {
        return engine
            ->call([selectSecondFirst](ServerContext& ctx) {
                ShtrihDriver& drv = *ctx.shtrih;
                if (selectSecondFirst) {
                    drv.props().LDNumber = 2;
                    drv.SetActiveLD();
                    drv.props().password = kMarker;
                }
                drv.GetActiveLD();
                return std::pair(drv.props().LDNumber, drv.props().password);
            })
            .get();
    };
    ASSERT_EQ(active(true), std::pair(2, kMarker));
    // The log length before the click. The button must add no line.
    const qsizetype linesBefore = log.lines().size();

    auto* button = window->reports()->findChild<QPushButton*>("Button1");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("Button1"));
    CapturedMessages messages;
    button->click();
    ASSERT_TRUE(settle());

    // After the click device 1 is active and the marker is still the password.
    EXPECT_EQ(active(false), std::pair(1, kMarker)) << "device 1 current, the password untouched";
    EXPECT_EQ(log.lines().size(), linesBefore);
    EXPECT_TRUE(messages.all().empty());
}

} // namespace
