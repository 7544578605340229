/*
 * Tests the supervisor window (manual receipts, cash in and out, registrar reports), its goods
 * picker and its amount dialog through real key and mouse events. They run over an engine on a
 * fresh data folder with an emulated registrar. SetUp seeds one cashier and three goods through
 * the fixture's connection. Each test then calls startEngine, optionally with its own tick steps;
 * startEngine builds the engine, picker, amount dialog and window and waits for start-up.
 * Registrar jobs run on the engine's thread, so the tests wait on the window's busy flag before
 * they read the emulator's tape and status or the database. TearDown destroys the window first,
 * then the picker, dialog and engine, and restores the system theme.
 */
#include "app/engine.h"
#include "common/data_dir.h"
#include "common/monitor_log.h"
#include "common/number_format.h"
#include "db/cashier_guard.h"
#include "db/database.h"
#include "db/goods_catalogue.h"
#include "db/pos_record.h"
#include "exchange/check_file_journal.h"
#include "exchange/folder_scan.h"
#include "exchange/shift_report.h"
#include "exchange/supervisor_receipt_journal.h"
#include "fiscal/emulator/shtrih_admin.h"
#include "support/temp_dir.h"
#include "ui/amount_dialog.h"
#include "ui/goods_picker.h"
#include "ui/number_input.h"
#include "ui/receipt_grid.h"
#include "ui/receipt_lines_model.h"
#include "ui/status_line.h"
#include "ui/supervisor_window.h"
#include "ui/themes.h"
#include "ui_test_support.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSortFilterProxyModel>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Dereferences the parse result without a check. The tests pass only comma-notation literals such
// as "89,9".
Money money(const char* text) {
    return *fmt::parseMoney(QString::fromUtf8(text));
}

// Every catalogue item built here has a stock of 10 whole units. price is text in the comma
// notation.
GoodsRecord goods(qint64 code, const char* name, const char* price, const char* unit = "шт") {
    GoodsRecord g;
    g.code = code;
    g.Naim = QString::fromUtf8(name);
    g.EdIzm = QString::fromUtf8(unit);
    g.Price = money(price);
    g.Ost = Money::fromWhole(10);
    return g;
}

// The supervisor window over a real engine on a fresh data folder: the default emulated
// registrar, one cashier and a small goods catalogue. Windows are offscreen.
class SupervisorWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(datadir::prepare(dir.path(), &error)) << error.toStdString();
        db = Database::open(dir.filePath("db.sqlite"), dir.path(), "gui", &error);
        ASSERT_TRUE(db) << error.toStdString();
        CashierRecord c;
        c.nn = 1;
        c.FIO = QStringLiteral("Иванова Анна Петровна");
        c.password = 1;
        ASSERT_TRUE(insertCashier(sql(), c));
        // The three goods cost 45, 89,9 and 250, and each has its own unit.
        ASSERT_TRUE(importGoods(sql(),
                                {goods(1005, "Хлеб", "45"), goods(2001, "Молоко 3,2%", "89,9", "л"),
                                 goods(3003, "Сыр", "250", "кг")},
                                true, &error))
            << error.toStdString();
    }
    void TearDown() override {
        window.reset();
        picker.reset();
        amount.reset();
        engine.reset();
        themes::apply(themes::kSystem);
    }

    // steps is taken by value, so a test can pass its own scan or Z-report step. The probe and the
    // journal kinds are set here on top of it.
    void startEngine(TickSteps steps = {}) {
        steps.probe = [](ServerContext&) { return false; };
        steps.registerJournalKinds = [](ServerContext& ctx) {
            registerCheckFileJournal(ctx);
            registerManualReceiptJournal(ctx);
            registerZReportJournal(ctx);
        };
        engine = std::make_unique<Engine>(dir.path(), &log, steps);
        engine->start();
        // The picker and the window read through the fixture's own connection, the same one the
        // tests query.
        picker = std::make_unique<TfGoods>(sql());
        amount = std::make_unique<TfVvod>();
        window = std::make_unique<TfPOS>(engine.get(), sql(), picker.get(), amount.get());
        window->show();
        window->activateWindow();
        // The window must be active before key clicks such as F5 can reach it. The wait for the
        // engine's start-up comes after that.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        ASSERT_TRUE(processUntil([this] { return engine->isStarted(); }));
    }

    QSqlDatabase sql() const { return db->connection(); }
    QString registrars() const { return dir.filePath("registrars"); }
    QJsonObject status() const {
        // Status of registrar 1 from the emulator's folder. Gives an empty object when there is
        // none.
        return shtrih_emu::status(registrars(), 1).value_or(QJsonObject());
    }
    QString tape() const { return shtrih_emu::tapeText(registrars(), 1); }
    void setShtrih(const char* key, const QString& value) {
        QString error;
        // The tests use the keys "clear-tape" and "raise". A refused change fails the test and
        // shows the emulator's error.
        ASSERT_TRUE(shtrih_emu::setState(registrars(), 1, QString::fromLatin1(key), value, &error))
            << error.toStdString();
    }
    QVariant scalar(const QString& query) const {
        QSqlQuery q(sql());
        return q.exec(query) && q.next() ? q.value(0) : QVariant();
    }
    // Counts the fiscal documents of kind 3 in the emulator's status. The tests compare this count
    // against the receipts they expect to be printed.
    int fiscalReceipts() const {
        int count = 0;
        for (const QJsonValue& d : status()["fiscalDocuments"].toArray()) {
            count += d.toObject()["kind"].toInt() == 3 ? 1 : 0;
        }
        return count;
    }

    template <class T> T* find(const char* name) const {
        T* child = window->findChild<T*>(QString::fromLatin1(name));
        // EXPECT_NE lets the test go on after a miss, and the caller then gets nullptr.
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QPushButton* button(const char* name) const { return find<QPushButton>(name); }
    QString label(const char* name) const { return find<QLabel>(name)->text(); }
    ReceiptLinesModel* receipt() const { return window->receipt(); }

    // Clicks a registrar button and lets the event loop run until the job has reported back.
    void clickAndWait(const char* name) {
        QPushButton* b = button(name);
        QTest::mouseClick(b, Qt::LeftButton);
        // isBusy stays true from the click until the job's reply reaches the window. processUntil
        // returns false if that does not happen in time.
        ASSERT_TRUE(processUntil([&] { return !window->isBusy(); })) << name;
    }

    // Chooses the picker's row whose name is given, in the picker's own (sorted) order.
    void pick(const QString& name, bool doubleClick = false) {
        QTableView* grid = picker->grid();
        // Exact match on column 1, in the proxy's current sort order. Only the first hit is taken,
        // and the assertion requires exactly one.
        const QModelIndexList found = grid->model()->match(
            grid->model()->index(0, 1), Qt::DisplayRole, name, 1, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        grid->setCurrentIndex(found[0]);
        if (doubleClick) {
            // What a real double click delivers: a click, then a press that is a double click.
            const QPoint at = grid->visualRect(found[0]).center();
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(grid->viewport(), Qt::LeftButton, {}, at);
        } else {
            // Return adds the current row, as an operator's Enter does.
            QTest::keyClick(grid, Qt::Key_Return);
        }
    }

    // Three goods through the picker, opened with F5: bread twice (summed), milk, cheese.
    void pickThreeGoods() {
        QTest::keyClick(window.get(), Qt::Key_F5);
        ASSERT_TRUE(picker->isVisible());
        // Summing is on when the picker first opens, so the second bread adds to the first line
        // and the receipt ends with three lines.
        pick("Хлеб");
        pick("Молоко 3,2%", true);
        pick("Сыр");
        pick("Хлеб");
        QTest::keyClick(picker->grid(), Qt::Key_Escape);
        ASSERT_FALSE(picker->isVisible());
    }

    void editCell(int row, int column, const QString& text) {
        // Goes through setData as an editor's commit does. A refused value fails the test.
        ASSERT_TRUE(receipt()->setData(receipt()->index(row, column), text));
    }

    TempDataDir dir;
    MonitorLog log;
    std::unique_ptr<Database> db;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<TfGoods> picker;
    std::unique_ptr<TfVvod> amount;
    std::unique_ptr<TfPOS> window;
};

TEST_F(SupervisorWindowTest, ThreeGoodsPickedWithF5ArePrintedAndStored) {
    CapturedMessages messages;
    startEngine();
    pickThreeGoods();
    // Either check confirms that focus went back to the receipt grid after the picker closed.
    EXPECT_TRUE(window->grid()->hasFocus() || QApplication::focusWidget() == window->grid());
    ASSERT_EQ(receipt()->rowCount(), 3);
    const QList<ManualReceiptLine> lines = receipt()->lines();
    // Two breads at 45 give quantity 2 and 90. The total is 90 + 89,9 + 250 = 429,9.
    EXPECT_EQ(lines[0].KolVo, Money::fromWhole(2));
    EXPECT_EQ(lines[0].Summa, money("90"));
    EXPECT_EQ(lines[1].EdIzm, "л");
    EXPECT_EQ(label("totalLabel"), "429,9");
    EXPECT_EQ(find<QLabel>("receiptTotal")->text(), "429,9");

    find<QLineEdit>("receivedEdit")->setText("500");
    // 500 − 429,9 = 70,1.
    EXPECT_EQ(label("changeLabel"), "70,1");
    find<QLineEdit>("contactEdit")->setText("+79990001122");

    QTest::mouseClick(button("printButton"), Qt::LeftButton);
    // The window runs on while the job prints; its button and the receipt wait for it.
    EXPECT_FALSE(button("printButton")->isEnabled());
    EXPECT_FALSE(button("clearButton")->isEnabled());
    ASSERT_TRUE(processUntil([&] { return !window->isBusy(); }));
    EXPECT_TRUE(button("printButton")->isEnabled());
    // gtest evaluates the streamed text only on failure, when a message exists, so [0] is reached
    // only then.
    EXPECT_TRUE(messages.all().empty()) << messages.all()[0].text.toStdString();

    EXPECT_EQ(receipt()->rowCount(), 0);
    EXPECT_EQ(label("totalLabel"), "0");
    const QString paper = tape();
    for (const char* text : {"Код товара: 1005; Хлеб", "Код товара: 2001; Молоко 3,2%",
                             "Код товара: 3003; Сыр", "СДАЧА"}) {
        EXPECT_TRUE(paper.contains(QString::fromUtf8(text))) << text;
    }
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "HeadCheck")").toInt(), 1);
    // The first receipt gets number 1 and the emulator's current shift number, and the contact
    // typed above is stored with it.
    EXPECT_EQ(scalar(R"(SELECT "NumCheck" || ':' || "NumSession" || ':' || "EmailTelephone"
                        FROM "HeadCheck")")
                  .toString(),
              QStringLiteral("1:%1:+79990001122").arg(status()["shiftNumber"].toInt()));
    // Sum1 holds the cash amount in Money units.
    EXPECT_EQ(scalar(R"(SELECT "Sum1" FROM "EndCheck")").toLongLong(), money("429,9").units());
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "goodsCheck")").toInt(), 3);
    EXPECT_EQ(find<QLineEdit>("receivedEdit")->text(), "500") << "kept after printing";
}

TEST_F(SupervisorWindowTest, NonCashReceiptWithTheVatColumnFollowingTheCheckBox) {
    startEngine();
    QTableView* grid = window->grid();
    auto* vat = find<QCheckBox>("vatBox");
    EXPECT_TRUE(grid->isColumnHidden(ReceiptLinesModel::kTax));
    // Ticking the box shows the tax column. Unticking it hides the column again.
    vat->click();
    EXPECT_FALSE(grid->isColumnHidden(ReceiptLinesModel::kTax));

    receipt()->addGoods(goods(1005, "Хлеб", "45"), true);
    // Code 0 stands for an item without a catalogue code. Its tax cell is left untouched.
    receipt()->addGoods(goods(0, "Пакет", "5"), true);
    editCell(0, ReceiptLinesModel::kTax, "1"); // НДС 20%
    EXPECT_EQ(receipt()->data(receipt()->index(0, ReceiptLinesModel::kTax)).toString(), "НДС 20%");
    EXPECT_EQ(receipt()->data(receipt()->index(1, ReceiptLinesModel::kTax)).toString(), "");
    find<QRadioButton>("payCard")->click();
    // A card payment with nothing received in cash.
    find<QLineEdit>("receivedEdit")->setText("0,00");
    clickAndWait("printButton");
    EXPECT_EQ(receipt()->rowCount(), 0);
    EXPECT_TRUE(tape().contains(QStringLiteral("НДС 20%")));
    EXPECT_TRUE(tape().contains(QStringLiteral("Пакет")));
    // 45 + 5 = 50 paid by card is stored as 500000 units in Sum4 and Summ_check, with 0 in Sum1.
    EXPECT_EQ(scalar(R"(SELECT "Sum4" || ':' || "Sum1" || ':' || "Summ_check" FROM "EndCheck")")
                  .toString(),
              "500000:0:500000");

    // Unticked, the same line goes without VAT, whatever its cell holds.
    vat->click();
    EXPECT_TRUE(grid->isColumnHidden(ReceiptLinesModel::kTax));
    // Empties the emulator's tape, so the check below sees only the second receipt.
    setShtrih("clear-tape", "");
    receipt()->addGoods(goods(1005, "Хлеб", "45"), true);
    // The tax cell still gets a value while the column is hidden.
    editCell(0, ReceiptLinesModel::kTax, "1");
    clickAndWait("printButton");
    EXPECT_EQ(receipt()->rowCount(), 0);
    EXPECT_FALSE(tape().contains(QStringLiteral("НДС 20%")));
}

TEST_F(SupervisorWindowTest, LineAmountsTotalsAndChange) {
    CapturedMessages messages;
    startEngine();
    // appendEmptyLine returns the new line's row index.
    const int row = receipt()->appendEmptyLine();
    editCell(row, ReceiptLinesModel::kKolVo, "3");
    editCell(row, ReceiptLinesModel::kPrice, "12,5");
    // The amount is recalculated on each edit: 3 × 12,5 = 37,5, then 3 × 100 = 300.
    EXPECT_EQ(receipt()->lines()[0].Summa, money("37,5"));
    editCell(row, ReceiptLinesModel::kPrice, "100");
    EXPECT_EQ(receipt()->lines()[0].Summa, money("300"));
    // A non-numeric quantity and a negative code are refused, and the line keeps its values.
    EXPECT_FALSE(receipt()->setData(receipt()->index(row, ReceiptLinesModel::kKolVo), "abc"));
    EXPECT_FALSE(receipt()->setData(receipt()->index(row, ReceiptLinesModel::kCode), "-5"));
    editCell(row, ReceiptLinesModel::kSumma, "320"); // the amount itself may be edited
    // The total follows the edited amount of 320, not quantity × price.
    EXPECT_EQ(label("totalLabel"), "320");

    auto* received = find<QLineEdit>("receivedEdit");
    struct Case {
        const char* text;
        const char* change;
    };
    // Change is received minus total, never below 0. 300 and an empty field give 0, and 320,5
    // gives 0,5.
    for (const Case& c :
         {Case{"500", "180"}, Case{"300", "0"}, Case{"", "0"}, Case{"320,5", "0,5"}}) {
        received->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(label("changeLabel").toStdString(), c.change) << c.text;
    }
    // Typing goes only through digits and the decimal comma.
    received->clear();
    // The filter drops the letters as they are typed.
    QTest::keyClicks(received, "1a2,5x");
    EXPECT_EQ(received->text(), "12,5");
    EXPECT_TRUE(messages.all().empty());
    // Text that is not an amount (only a program can put it there) leaves the labels.
    received->setText("abc");
    ASSERT_EQ(messages.all().size(), 1u);
    EXPECT_EQ(messages.all()[0].text, "«abc» - неверное значение суммы");
    EXPECT_EQ(label("changeLabel"), "0");
    received->clear();

    // "Удалить" takes the current line, "Очистить Всё" every line.
    receipt()->addGoods(goods(1005, "Хлеб", "45"), false);
    window->grid()->setCurrentIndex(receipt()->index(0, 1));
    QTest::mouseClick(button("deleteButton"), Qt::LeftButton);
    ASSERT_EQ(receipt()->rowCount(), 1);
    EXPECT_EQ(receipt()->lines()[0].Naim, "Хлеб");
    EXPECT_EQ(label("totalLabel"), "45");
    QTest::mouseClick(button("clearButton"), Qt::LeftButton);
    EXPECT_EQ(receipt()->rowCount(), 0);
    EXPECT_EQ(label("totalLabel"), "0");
}

TEST_F(SupervisorWindowTest, ALineWithoutPriceIsLoggedAndTheRowsStay) {
    CapturedMessages messages;
    startEngine();
    receipt()->addGoods(goods(1005, "Хлеб", "45"), true);
    receipt()->addGoods(goods(2001, "Молоко", "89,9"), true);
    // The third line has a zero price, and printing stops there.
    receipt()->addGoods(goods(3003, "Сыр", "0"), true);
    clickAndWait("printButton");
    // The rows stay for the operator to correct. The tape shows the receipt as cancelled, and no
    // fiscal receipt is counted.
    EXPECT_EQ(receipt()->rowCount(), 3);
    EXPECT_TRUE(log.contains("Ошибка - не указана цена в строке - 3"));
    EXPECT_TRUE(tape().contains(QStringLiteral("ЧЕК АННУЛИРОВАН")));
    EXPECT_EQ(status()["mode"].toInt(), 2);
    EXPECT_EQ(fiscalReceipts(), 0);
    ASSERT_EQ(messages.all().size(), 1u);
    EXPECT_EQ(messages.all()[0].title, "Пробить чек");
    EXPECT_EQ(messages.all()[0].text, "Ошибка - не указана цена в строке - 3");
    EXPECT_TRUE(button("printButton")->isEnabled());
    // Both buttons are enabled again after the failed job.
    EXPECT_TRUE(button("clearButton")->isEnabled());
}

TEST_F(SupervisorWindowTest, APrintedReceiptThatCannotBeStoredEmptiesTheTableAndSaysSo) {
    CapturedMessages messages;
    startEngine();
    QSqlQuery q(sql());
    // The trigger aborts every insert into HeadCheck, so the receipt is printed but its storage
    // fails.
    ASSERT_TRUE(q.exec(R"(CREATE TRIGGER "fail_head" BEFORE INSERT ON "HeadCheck"
                          BEGIN SELECT RAISE(ABORT, 'disk full'); END)"));
    receipt()->addGoods(goods(1005, "Хлеб", "45"), true);
    clickAndWait("printButton");
    // The table is emptied even though the receipt was not stored.
    EXPECT_EQ(receipt()->rowCount(), 0) << "a second press must not print it again";
    EXPECT_EQ(fiscalReceipts(), 1);
    ASSERT_EQ(messages.all().size(), 1u);
    EXPECT_EQ(messages.all()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(messages.all()[0].text.startsWith("Чек № 1 пробит, но не записан в базу данных"));
    // The print journal records the receipt as printed, apart from the failed storage.
    EXPECT_EQ(scalar(R"(SELECT "state" FROM "printJournal")").toString(), "printed");
}

TEST_F(SupervisorWindowTest, CashInThroughTheAmountDialogAndCancelSendsNothing) {
    startEngine();
    // cashInDrawer is read from the emulator's status as text.
    const Money before = *fmt::parseMoney(status()["cashInDrawer"].toString());
    QTest::mouseClick(button("cashInButton"), Qt::LeftButton);
    ASSERT_TRUE(amount->isVisible());
    EXPECT_EQ(amount->windowTitle(), "Внесение денег");
    // Selecting the text first means the typing replaces the 0,00.
    amount->field()->selectAll();
    QTest::keyClicks(amount->field(), "500");
    QTest::mouseClick(amount->okButton(), Qt::LeftButton);
    EXPECT_FALSE(amount->isVisible());
    ASSERT_TRUE(processUntil([&] { return !window->isBusy(); }));
    EXPECT_EQ(*fmt::parseMoney(status()["cashInDrawer"].toString()), before + money("500"));
    EXPECT_TRUE(log.contains("Внесение в кассу. Результат - 0 - Ошибок нет"));

    // The log's line count is kept so that the cancel can be shown to add nothing.
    const int lines = int(log.lines().size());
    QTest::mouseClick(button("cashOutButton"), Qt::LeftButton);
    ASSERT_TRUE(amount->isVisible());
    EXPECT_EQ(amount->windowTitle(), "Изъятие денег");
    // The dialog reopens with the 500 accepted last time.
    EXPECT_EQ(amount->text(), "500") << "the dialog keeps its last amount";
    QTest::mouseClick(amount->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(amount->isVisible());
    // Cancel resets the text to 0,00.
    EXPECT_EQ(amount->text(), "0,00");
    // With no job to wait for, the loop pumps events for about 100 ms (20 × 5 ms) so that any
    // wrongly posted job would have time to show.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_FALSE(window->isBusy());
    EXPECT_EQ(int(log.lines().size()), lines) << "nothing reached the registrar";
    EXPECT_EQ(*fmt::parseMoney(status()["cashInDrawer"].toString()), before + money("500"));
}

TEST(AmountDialog, OkNeedsAnAmountCancelGivesZeroTheFrameKeepsTheText) {
    CapturedMessages messages;
    TfVvod dialog;
    EXPECT_EQ(dialog.windowTitle(), "Введите сумму");
    EXPECT_EQ(dialog.text(), "0,00");
    // The mask compares only the horizontal part of the alignment.
    EXPECT_EQ(dialog.field()->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

    dialog.open();
    dialog.field()->clear();
    // An empty field is refused: the dialog stays open, and one message quotes the empty text.
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(messages.all().size(), 1u);
    EXPECT_EQ(messages.all()[0].text, "«» - неверное значение суммы");

    QTest::keyClicks(dialog.field(), "12,50");
    QTest::mouseClick(dialog.okButton(), Qt::LeftButton);
    EXPECT_FALSE(dialog.isVisible());
    // OK closes the dialog and keeps the accepted text.
    EXPECT_EQ(dialog.text(), "12,50");

    dialog.open();
    QTest::keyClick(dialog.field(), Qt::Key_Escape); // Esc is "Отмена"
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.text(), "0,00");

    dialog.open();
    // Text set before a close through the frame is kept.
    dialog.field()->setText("7");
    dialog.close(); // the frame's close button
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.text(), "7");
}

// The caller's title is what says cash in or cash out: the dialog says it in its body too and
// is as wide as the whole title bar text (the program's name is added to it).
TEST(AmountDialog, SaysItsTitleInItsBodyAndIsAsWideAsTheTitle) {
    TfVvod dialog;
    for (const QString &title :
         {QStringLiteral("Внесение денег"), QStringLiteral("Изъятие денег")}) {
        dialog.setWindowTitle(title);
        dialog.adjustSize();
        EXPECT_EQ(dialog.heading()->text(), title);
        QFont bold = dialog.font();
        bold.setBold(true);
        // The title bar's width is estimated in bold, with " — " and the application's display
        // name added. The dialog must be wider than that by more than 64 pixels.
        const int titleBar = QFontMetrics(bold).horizontalAdvance(
            title + " — " + QGuiApplication::applicationDisplayName());
        EXPECT_GT(dialog.width(), titleBar + 64) << title.toStdString();
    }
}

TEST_F(SupervisorWindowTest, PickerSumsOrAddsKeepsOpenOrClosesAndSortsAndSearches) {
    startEngine();
    // Summing follows the list price even when the line's price was changed; a goods item
    // without a code sums into a line without a code.
    window->findChild<QPushButton*>("pickButton")->click();
    ASSERT_TRUE(picker->isVisible());
    // Both boxes are ticked when the picker first opens.
    EXPECT_TRUE(picker->keepOpenBox()->isChecked());
    EXPECT_TRUE(picker->summingBox()->isChecked());
    pick("Хлеб");
    // The line's price is changed to 40 before two more picks. The quantity becomes 3 and the
    // price stays 40, but the amount is 3 × 45 = 135.
    editCell(0, ReceiptLinesModel::kPrice, "40");
    pick("Хлеб");
    pick("Хлеб");
    // Two items without a code sum into a single codeless line, so the receipt keeps two rows.
    receipt()->addGoods(goods(0, "Пакет", "5"), true);
    receipt()->addGoods(goods(0, "Коробка", "7"), true);
    ASSERT_EQ(receipt()->rowCount(), 2);
    EXPECT_EQ(receipt()->lines()[0].KolVo, Money::fromWhole(3));
    EXPECT_EQ(receipt()->lines()[0].Price, money("40"));
    EXPECT_EQ(receipt()->lines()[0].Summa, money("135"));
    EXPECT_EQ(receipt()->lines()[1].Summa, money("14")) << "2 × the list price 7";

    // Summing off: one line each time; "Не закрывать" off: Enter adds and closes.
    picker->summingBox()->setChecked(false);
    // With summing off, each cheese pick adds its own line: 2 + 2 = 4.
    pick("Сыр");
    pick("Сыр");
    EXPECT_EQ(receipt()->rowCount(), 4);
    picker->keepOpenBox()->setChecked(false);
    // With keep-open off, Enter adds a fifth line and closes the picker.
    pick("Сыр");
    EXPECT_FALSE(picker->isVisible());
    EXPECT_EQ(receipt()->rowCount(), 5);

    // The ticks stay for the next opening.
    QTest::keyClick(window.get(), Qt::Key_F5);
    EXPECT_FALSE(picker->summingBox()->isChecked());
    EXPECT_FALSE(picker->keepOpenBox()->isChecked());

    // A click on a title sorts by it and shows the mark; numbers sort as numbers.
    QTableView* grid = picker->grid();
    QHeaderView* header = grid->horizontalHeader();
    // Column 4 is the price column.
    const int priceColumn = 4;
    // The click lands 5 pixels inside the price column's header section.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(priceColumn) + 5, 5));
    EXPECT_EQ(header->sortIndicatorSection(), priceColumn);
    EXPECT_TRUE(header->isSortIndicatorShown());
    QStringList prices;
    for (int r = 0; r < grid->model()->rowCount(); ++r) {
        prices << grid->model()->index(r, priceColumn).data().toString();
    }
    // Sorted as text, "250" would come before "45". Numeric order gives 45, 89,9, 250.
    EXPECT_EQ(prices, QStringList({"45", "89,9", "250"}));

    // Typing jumps to the first row of the current column that starts with it.
    grid->setCurrentIndex(grid->model()->index(0, 1));
    for (const QChar c : QStringLiteral("Сы")) {
        // Key code 0 with text only, sent straight to the grid, so the keyboard search sees each
        // character.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(grid, &press);
    }
    EXPECT_EQ(grid->currentIndex().data().toString(), "Сыр");
    // "молоко" finds "Молоко 3,2%", so the match ignores case.
    EXPECT_TRUE(picker->findNext("молоко", false));
    EXPECT_EQ(grid->currentIndex().data().toString(), "Молоко 3,2%");
    EXPECT_TRUE(picker->findNext("л", true)) << "the unit column of the same row or the next";
    EXPECT_FALSE(picker->findNext("нет такого", true));

    // Esc goes back to the receipt grid.
    QTest::keyClick(grid, Qt::Key_Escape);
    EXPECT_FALSE(picker->isVisible());
    // Focus returns after the picker closes, so it is polled for up to 2000 ms.
    ASSERT_TRUE(processUntil([&] { return QApplication::focusWidget() == window->grid(); }, 2000));
}

TEST_F(SupervisorWindowTest, AnEmptyGoodsListAddsAnEmptyLine) {
    // With an empty catalogue, Enter in the picker adds an empty line: code 0, quantity 1, zero
    // price.
    ASSERT_TRUE(clearGoods(sql(), nullptr));
    startEngine();
    QTest::keyClick(window.get(), Qt::Key_F5);
    ASSERT_TRUE(picker->isVisible());
    QTest::keyClick(picker->grid(), Qt::Key_Return);
    ASSERT_EQ(receipt()->rowCount(), 1);
    const ManualReceiptLine line = receipt()->lines()[0];
    EXPECT_EQ(line.code, 0);
    EXPECT_EQ(line.Naim, "");
    EXPECT_EQ(line.KolVo, Money::fromWhole(1));
    EXPECT_EQ(line.Price, Money());
}

TEST_F(SupervisorWindowTest, ChoosersResetOnEveryShowingWhileTheReceiptSurvives) {
    startEngine();
    EXPECT_EQ(window->windowTitle(), "Супервизор");
    auto* registrars = find<QComboBox>("registrarBox");
    auto* cashiers = find<QComboBox>("cashierBox");
    auto* sections = find<QComboBox>("sectionBox");
    EXPECT_EQ(registrars->currentText(), "Штрих-М");
    EXPECT_EQ(cashiers->currentText(), "Иванова Анна Петровна");
    // The section chooser holds three sections, and the first one is chosen.
    EXPECT_EQ(sections->count(), 3);
    EXPECT_EQ(sections->currentText(), "Секция №1");
    EXPECT_TRUE(find<QRadioButton>("typeSale")->isChecked());
    EXPECT_TRUE(find<QRadioButton>("payCash")->isChecked());

    sections->setCurrentIndex(2);
    find<QRadioButton>("typeBuyReturn")->click();
    find<QRadioButton>("payCard")->click();
    receipt()->addGoods(goods(1005, "Хлеб", "45"), true);
    find<QLineEdit>("contactEdit")->setText("a@b.ru");
    CashierRecord second;
    second.nn = 2;
    second.FIO = QStringLiteral("Петров");
    second.password = 2;
    // The second cashier is added while the window is open. It appears in the chooser only at the
    // next showing, which makes the count 2.
    ASSERT_TRUE(insertCashier(sql(), second));

    window->close(); // hides it
    EXPECT_FALSE(window->isVisible());
    // Showing the window again resets the section, type and payment choices. The receipt line and
    // the contact stay.
    window->showSupervisor();
    EXPECT_EQ(sections->currentText(), "Секция №1");
    EXPECT_TRUE(find<QRadioButton>("typeSale")->isChecked());
    EXPECT_TRUE(find<QRadioButton>("payCash")->isChecked());
    EXPECT_EQ(cashiers->count(), 2);
    EXPECT_EQ(receipt()->rowCount(), 1);
    EXPECT_EQ(find<QLineEdit>("contactEdit")->text(), "a@b.ru");

    // The buttons of both tabs in their order; the cashier report is one of the window's actions.
    QStringList captions;
    // statusButton and reportStatusButton share one caption, so the same caption appears twice in
    // the list.
    for (const char* name :
         {"pickButton", "printButton", "copyButton", "cancelReceiptButton", "cashInButton",
          "cashOutButton", "statusButton", "continueButton", "xReportButton", "zReportButton",
          "departmentReportButton", "wareReportButton", "taxReportButton", "reportStatusButton"}) {
        captions << button(name)->text();
    }
    EXPECT_EQ(captions, QStringList({"Подбор (F5)", "Пробить чек", "Копия чека", "Аннулировать чек",
                                     "Внесение в кассу", "Изъятие из кассы", "Состояние ККТ",
                                     "Продолжить печать", "Снять X-отчёт", "Снять Z-отчёт",
                                     "Снять отчёт по секциям", "Снять отчёт по товарам",
                                     "Снять отчёт по СН", "Состояние ККТ"}));
    EXPECT_EQ(button("taxReportButton")->toolTip(), "Снять отчёт по системам налогообложения");
    EXPECT_EQ(button("deleteButton")->toolTip(), "Удалить текущую позицию");
    QStringList actions;
    // The cashier report has no button of its own and is one of the window's actions.
    for (const QAction* a : window->actions()) {
        actions << a->text();
    }
    EXPECT_TRUE(actions.contains("Снять отчёт по кассирам"));
}

TEST_F(SupervisorWindowTest, ServiceActionsReportAndAFailureLeavesPollingAlone) {
    CapturedMessages messages;
    startEngine();
    // The polling state is kept so that the failure below can be shown to leave it as it was.
    const bool polling = engine->isPolling();
    clickAndWait("xReportButton");
    EXPECT_TRUE(tape().contains(QStringLiteral("СУТОЧНЫЙ ОТЧЁТ БЕЗ ГАШЕНИЯ")));
    EXPECT_TRUE(log.contains("Снять X-отчёт. Результат - 0 - Ошибок нет"));
    find<QAction>("cashierReportAction")->trigger();
    ASSERT_TRUE(processUntil([&] { return !window->isBusy(); }));
    EXPECT_TRUE(tape().contains(QStringLiteral("ОТЧЁТ ПО КАССИРАМ")));
    clickAndWait("statusButton");
    EXPECT_TRUE(log.contains("Режим: 2"));
    EXPECT_TRUE(messages.all().empty());

    // Makes the emulator fail its PrintWareReport call. The next click after the failure is
    // expected to print the report.
    setShtrih("raise", "PrintWareReport");
    clickAndWait("wareReportButton");
    ASSERT_EQ(messages.all().size(), 1u);
    // A failure shows a critical message whose title is the action's caption.
    EXPECT_EQ(messages.all()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(messages.all()[0].title, "Снять отчёт по товарам");
    EXPECT_EQ(messages.all()[0].text, "Штрих-М: сбой при вызове PrintWareReport");
    EXPECT_TRUE(log.contains("Снять отчёт по товарам. Ошибка - Штрих-М: сбой при вызове "
                             "PrintWareReport"));
    // Polling is left as it was, and the button is enabled for a retry.
    EXPECT_EQ(engine->isPolling(), polling);
    EXPECT_TRUE(button("wareReportButton")->isEnabled());
    clickAndWait("wareReportButton");
    EXPECT_TRUE(tape().contains(QStringLiteral("ОТЧЁТ ПО ТОВАРАМ")));
}

// What a service action came to shows at the foot of the window: the monitor, where the
// lines also go, is usually hidden.
TEST_F(SupervisorWindowTest, ServiceOutcomesShowInTheStatusLine) {
    CapturedMessages messages;
    startEngine();
    StatusLine* line = window->statusLine();
    clickAndWait("statusButton");
    const QString mode = status()["modeDescription"].toString().trimmed();
    ASSERT_FALSE(mode.isEmpty());
    // The line shows the action's caption, then its outcome, with the emulator's mode description
    // after "·".
    EXPECT_TRUE(line->text().contains("Состояние ККТ: Режим: 2 · " + mode))
        << line->text().toStdString();
    EXPECT_FALSE(line->text().contains("Установили кассу текущей")) << line->text().toStdString();
    EXPECT_FALSE(line->isError());
    EXPECT_TRUE(line->isVisible());

    // The report buttons are on the second tab.
    find<QTabWidget>("tabs")->setCurrentIndex(1);
    clickAndWait("xReportButton");
    EXPECT_TRUE(line->text().contains("Снять X-отчёт: Снять X-отчёт. Результат - 0 - Ошибок нет"))
        << line->text().toStdString();

    setShtrih("raise", "PrintWareReport");
    clickAndWait("wareReportButton");
    // A failed action puts the line into its error state and shows the logged error text.
    EXPECT_TRUE(line->isError());
    EXPECT_TRUE(line->text().contains("Снять отчёт по товарам: Снять отчёт по товарам. Ошибка - "
                                      "Штрих-М: сбой при вызове PrintWareReport"))
        << line->text().toStdString();

    find<QTabWidget>("tabs")->setCurrentIndex(0);
    receipt()->addGoods(goods(1005, "Хлеб", "45"), true);
    clickAndWait("printButton");
    // A successful print clears the error state.
    EXPECT_TRUE(line->text().contains("Пробить чек: чек № 1 пробит")) << line->text().toStdString();
    EXPECT_FALSE(line->isError());
}

// A point typed into an amount, a quantity or a price is the decimal comma (many keyboards and
// numeric pads give a point); the receipt prints the amounts as typed.
TEST_F(SupervisorWindowTest, APointTypedIsTheDecimalCommaInEveryAmountField) {
    CapturedMessages messages;
    startEngine();
    receipt()->addGoods(goods(1005, "Хлеб", "45"), true);
    // The quantity cell, typed over as an operator does: the first key opens the editor.
    QTableView* grid = window->grid();
    grid->setFocus();
    grid->setCurrentIndex(receipt()->index(0, ReceiptLinesModel::kKolVo));
    // Each key goes to the current focus widget, because the first key opens an editor that takes
    // the focus.
    for (const char key : std::string("1.5")) {
        QTest::keyClick(QApplication::focusWidget(), key);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCoreApplication::processEvents(); // the edit is committed by a queued call
    // 1.5 is read as 1,5, and 1,5 × 45 = 67,5.
    ASSERT_EQ(receipt()->lines()[0].KolVo, money("1,5"));
    EXPECT_EQ(receipt()->lines()[0].Summa, money("67,5"));

    // "Получено:" still shows its initial 0,00: a click anywhere in it, then 500.5.
    auto* received = find<QLineEdit>("receivedEdit");
    ASSERT_EQ(received->text(), "0,00");
    QTest::mouseClick(received, Qt::LeftButton, {}, QPoint(received->width() - 4, 5));
    QTest::keyClicks(received, "500.5");
    // The initial 0,00 is replaced, not appended to, and the point becomes a comma.
    EXPECT_EQ(received->text(), "500,5");
    // 500,5 − 67,5 = 433.
    EXPECT_EQ(label("changeLabel"), "433");
    // A second decimal separator, like a letter, is refused where the operator sees it.
    QTest::keyClicks(received, ".x");
    EXPECT_EQ(received->text(), "500,5");
    EXPECT_TRUE(QToolTip::isVisible());
    // The refusal shows as a tooltip with the decimal field's hint.
    EXPECT_EQ(QToolTip::text(), number_input::refusalHint(number_input::Kind::Decimal));

    clickAndWait("printButton");
    // The tape prints the quantity as typed, and the cash and change lines with the amounts typed.
    EXPECT_TRUE(tape().contains(QStringLiteral("1,5 X 45"))) << tape().toStdString();
    EXPECT_TRUE(tape().contains(QRegularExpression(QStringLiteral("НАЛИЧНЫМИ +=500,5\\n"))))
        << tape().toStdString();
    EXPECT_TRUE(tape().contains(QRegularExpression(QStringLiteral("СДАЧА +=433\\n"))))
        << tape().toStdString();

    // The amount dialog of cash in.
    const Money before = *fmt::parseMoney(status()["cashInDrawer"].toString());
    QTest::mouseClick(button("cashInButton"), Qt::LeftButton);
    ASSERT_TRUE(amount->isVisible());
    // Nothing is selected first, and the typing still replaces 0,00 in the freshly opened dialog.
    QTest::keyClicks(amount->field(), "250.25");
    EXPECT_EQ(amount->text(), "250,25");
    QTest::mouseClick(amount->okButton(), Qt::LeftButton);
    ASSERT_TRUE(processUntil([&] { return !window->isBusy(); }));
    EXPECT_EQ(*fmt::parseMoney(status()["cashInDrawer"].toString()), before + money("250,25"));
    EXPECT_TRUE(messages.all().empty());
}

// "Снять Z-отчёт" runs the server's Z report step on the registrar chosen, as one job.
TEST_F(SupervisorWindowTest, ZReportClosesTheShiftOfTheChosenRegistrar) {
    CapturedMessages messages;
    std::atomic<int> reported{0};
    TickSteps steps;
    // Wraps the real Z-report step to record the registrar number. The value is atomic because the
    // step runs on the engine's thread.
    steps.zReport = [&](ServerContext& ctx, int num) {
        reported = num;
        ZReport(ctx, num);
    };
    startEngine(steps);
    find<QTabWidget>("tabs")->setCurrentIndex(1);
    clickAndWait("zReportButton");
    // Registrar 1 is the one chosen in the window.
    EXPECT_EQ(reported.load(), 1);
    EXPECT_TRUE(tape().contains(QStringLiteral("ОТЧЁТ О ЗАКРЫТИИ СМЕНЫ")));
    // The Z report adds one row to reports for registrar 1.
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "reports" WHERE "idPos" = 1)").toInt(), 1);
    EXPECT_TRUE(messages.all().empty());
    EXPECT_TRUE(button("zReportButton")->isEnabled());
}

// A manual receipt posted while a batch of receipt files prints on the same registrar runs
// between two files, never inside one; the window keeps running meanwhile.
TEST_F(SupervisorWindowTest, AManualReceiptWaitsForTheFileAtWorkAndNeverInterleaves) {
    constexpr int kFiles = 6;
    for (int i = 1; i <= kFiles; ++i) {
        // Six receipt files go into the input folder, each with two goods lines of 10 and 20 and a
        // total of 30.
        QFile f(QDir(dir.filePath("in")).filePath(QStringLiteral("ch_%1.txt").arg(i)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral("head|1|%1|0||1||0||\r\n"
                               "goods|77|Файл %1 строка 1|1|10|1|0|0|10||4|1\r\n"
                               "goods|78|Файл %1 строка 2|1|20|1|0|0|20||4|1\r\n"
                               "end|0|30|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0\r\n")
                    .arg(i)
                    .toUtf8());
    }
    std::atomic<bool> batchStarted{false};
    std::atomic<bool> manualPosted{false};
    TickSteps steps;
    // The first scan blocks for up to 1000 × 5 ms = 5 s, until the manual receipt has been posted,
    // so the manual job arrives while the batch is running.
    steps.scanFolder = [&](ServerContext& ctx) {
        // exchange makes only the first call wait. Later scans go straight to Scan_folder.
        if (!batchStarted.exchange(true)) {
            for (int i = 0; i < 1000 && !manualPosted; ++i) {
                std::this_thread::sleep_for(5ms);
            }
        }
        Scan_folder(ctx);
    };
    startEngine(steps);
    ASSERT_TRUE(processUntil([&] { return batchStarted.load(); }));

    receipt()->addGoods(goods(1005, "Хлеб", "45"), true);
    receipt()->addGoods(goods(2001, "Молоко", "89,9"), true);
    int ticks = 0;
    // A 1 ms timer counts turns of the event loop during the print.
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(1);
    QTest::mouseClick(button("printButton"), Qt::LeftButton);
    // The flag is set after the click, which releases the blocked scan with the manual job already
    // posted.
    manualPosted = true;
    ASSERT_TRUE(processUntil([&] { return !window->isBusy(); }));
    EXPECT_GT(ticks, 0) << "the event loop ran while the registrar printed";
    EXPECT_EQ(receipt()->rowCount(), 0);
    // Waits for all six files and the manual receipt to be printed: 7 fiscal receipts.
    ASSERT_TRUE(processUntil([&] { return fiscalReceipts() == kFiles + 1; }));

    // Every receipt on the tape is whole: a document holds either the manual lines or one
    // file's lines, never both.
    int manual = 0;
    // "ОТРЕЗ" separates documents on the tape.
    for (const QString& document : tape().split(QStringLiteral("ОТРЕЗ"))) {
        const bool hasManual = document.contains(QStringLiteral("Хлеб"));
        const bool hasFile = document.contains(QStringLiteral("Файл"));
        EXPECT_FALSE(hasManual && hasFile) << document.toStdString();
        if (hasManual) {
            ++manual;
            EXPECT_TRUE(document.contains(QStringLiteral("Молоко")));
        }
        if (hasFile) {
            // A file's document holds both of its lines, so it was printed without interruption.
            EXPECT_EQ(document.count(QStringLiteral("Файл")), 2) << document.toStdString();
        }
    }
    EXPECT_EQ(manual, 1);
}

// Renders the window with a receipt of three lines in the light and the dark theme into PNG
// files under the build folder, to be looked at; checks that no caption is cut.
TEST_F(SupervisorWindowTest, ScreenshotsOfTheWindowInTheLightAndDarkThemes) {
    startEngine();
    receipt()->addGoods(goods(1005, "Хлеб пшеничный нарезной", "45"), true);
    receipt()->addGoods(goods(2001, "Молоко пастеризованное 3,2%", "89,9", "л"), true);
    receipt()->addGoods(goods(3003, "Сыр российский", "250", "кг"), true);
    // The cheese line gets a fractional quantity of 0,35 kg.
    editCell(2, ReceiptLinesModel::kKolVo, "0,35");
    find<QCheckBox>("vatBox")->setChecked(true);
    // The milk line gets tax value 2, with the tax column shown.
    editCell(1, ReceiptLinesModel::kTax, "2");
    find<QLineEdit>("receivedEdit")->setText("500");
    find<QLineEdit>("contactEdit")->setText("+79990001122");
    const QDir out(QStringLiteral(TAMBLO_BIN_DIR "/../screenshots"));
    ASSERT_TRUE(out.mkpath(QStringLiteral(".")));
    for (const auto& [theme, name] :
         {std::pair{themes::kLight, "light"}, std::pair{themes::kDark, "dark"}}) {
        themes::apply(theme);
        // At least 1000×640, or larger if the window's size hint asks for more.
        window->resize(window->sizeHint().expandedTo(QSize(1000, 640)));
        QCoreApplication::processEvents();
        // Every caption fits its control, on both tabs.
        auto* tabs = find<QTabWidget>("tabs");
        // The tabs are visited from last to first, so the loop ends on tab 0. Tab 0's picture is
        // the one saved after the loop.
        for (int tab = tabs->count() - 1; tab >= 0; --tab) {
            tabs->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            if (tab > 0) {
                window->grab().save(
                    out.filePath(QStringLiteral("supervisor-%1-tab%2.png").arg(name).arg(tab + 1)));
            }
            for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
                if (b->isVisible()) {
                    // Every visible button must be at least as wide as its caption in its own
                    // font. Labels are checked the same way below.
                    EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()))
                        << name << " " << b->text().toStdString();
                }
            }
            for (QLabel* l : window->findChildren<QLabel*>()) {
                if (l->isVisible() && !l->text().isEmpty()) {
                    EXPECT_GE(l->width(), l->fontMetrics().horizontalAdvance(l->text()))
                        << name << " " << l->text().toStdString();
                }
            }
        }
        const QString path = out.filePath(QStringLiteral("supervisor-%1.png").arg(name));
        ASSERT_TRUE(window->grab().save(path)) << path.toStdString();
        // The saved picture must be larger than 10000 bytes.
        EXPECT_GT(QFile(path).size(), 10000) << name;
    }
}

} // namespace
