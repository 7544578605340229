// The tabs "Чеки", "Очередь чеков" and "Z-отчёты": live grids over the read-only
// connection, the receipt panes, the shift's receipts and "Выгрузить"; screenshots of every tab.

#include "settings_window_fixture.h"

#include "db/queue_tables.h"
#include "db/receipt_tables.h"
#include "ui/paged_table_model.h"
#include "ui/receipt_history_tab.h"
#include "ui/shift_reports_tab.h"
#include "ui/table_watch.h"
#include "ui/themes.h"

#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>

namespace {

// Adds to the settings-window fixture two helpers: one stores a printed receipt, the other reads a
// model's column titles.
class ReceiptViewsTest : public SettingsWindowTest {
protected:
    // Stores a one-line printed receipt of 100 for POS 1 through the setup() connection, with the
    // given shift, date and number, at noon. Returns its nn, or 0 if storing failed.
    qint64 storePrinted(int session, const QDate& date, int number = 1) {
        HeadCheckRow head;
        head.NumPos = 1;
        head.NumSession = session;
        head.NumCheck = number;
        head.DateCheck = date;
        head.TimeCheck = QTime(12, 0, 0);
        head.SummCheck = Money::fromWhole(100);
        GoodsCheckRow line;
        line.code = "1";
        line.Naim = "Хлеб";
        line.KolVo = Money::fromWhole(1);
        line.Price = Money::fromWhole(100);
        line.Summa = Money::fromWhole(100);
        EndCheckRow end;
        end.Summ_check = Money::fromWhole(100);
        end.Sum[0] = Money::fromWhole(100);
        return storeReceipt(setup(), head, {line}, end).value_or(0);
    }
    // The horizontal header text of every column, in order.
    QStringList titles(const QAbstractItemModel* model) const {
        QStringList t;
        for (int c = 0; c < model->columnCount(); ++c) {
            t << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        }
        return t;
    }
};

// The history grid starts empty. A receipt stored through the other connection appears once the
// watch picks it up, showing number 17, its date as dd.MM.yyyy, type Продажа and sum 100.
// Selecting row 0 renders that receipt into the pane.
TEST_F(ReceiptViewsTest, HistoryGridFollowsTheTableAndAClickRendersTheReceipt) {
    ReceiptHistoryTab* tab = window->history();
    EXPECT_EQ(
        titles(tab->model()),
        QStringList({"№ кассы", "№ смены", "№ чека", "Дата", "Время", "Тип чека", "Сумма чека",
                     "Эл.чек", "Email/телефон клиента", "№ документа", "Система налогообложения"}));
    EXPECT_EQ(tab->model()->rowCount(), 0);
    storePrinted(3, QDate(2024, 5, 6), 17);
    // Stored by another connection: the watch notices it without being told.
    ASSERT_TRUE(processUntil([&] { return tab->model()->rowCount() == 1; }));
    EXPECT_EQ(tab->model()->data(tab->model()->index(0, 2), Qt::DisplayRole).toString(), "17");
    EXPECT_EQ(tab->model()->data(tab->model()->index(0, 3), Qt::DisplayRole).toString(),
              "06.05.2024");
    EXPECT_EQ(tab->model()->data(tab->model()->index(0, 5), Qt::DisplayRole).toString(), "Продажа");
    EXPECT_EQ(tab->model()->data(tab->model()->index(0, 6), Qt::DisplayRole).toString(), "100");
    tab->grid()->setCurrentIndex(tab->model()->index(0, 0));
    EXPECT_TRUE(tab->pane()->toPlainText().contains("№ смены: 3   № чека: 17"));
    EXPECT_TRUE(tab->pane()->toPlainText().endsWith("Итог: 100"));
}

// A queued receipt shows in the queue grid with its webCheck flag as a checked box in column 10,
// Веб-чек, and it renders as not yet printed. Deleting its row empties the grid.
TEST_F(ReceiptViewsTest, QueuedReceiptAppearsAndGoesWhenPrinted) {
    ReceiptHistoryTab* tab = window->queue();
    EXPECT_EQ(titles(tab->model()),
              QStringList({"Дата", "Время", "№ кассы", "№ док.", "E-mail - № тел.", "Тип чека", "",
                           "Сумма чека", "СНО", "Кассир", "Веб-чек", "Мобильный чек"}));
    QueuedReceipt queued;
    queued.head.NumPos = 1;
    queued.head.NumDoc = "W-1";
    queued.head.webCheck = true;
    queued.head.DateCheck = QDate(2024, 5, 6);
    queued.end.Summ_check = Money::fromWhole(10);
    QString error;
    const auto nn = insertQueuedReceipt(setup(), queued, &error);
    ASSERT_TRUE(nn) << error.toStdString();
    ASSERT_TRUE(processUntil([&] { return tab->model()->rowCount() == 1; }));
    tab->grid()->setCurrentIndex(tab->model()->index(0, 0));
    EXPECT_TRUE(tab->pane()->toPlainText().endsWith("Итог: ЧЕК ЕЩЁ НЕ ПРОБИТ"));
    EXPECT_EQ(tab->model()->data(tab->model()->index(0, 10), Qt::CheckStateRole).toInt(),
              int(Qt::Checked));
    exec(QStringLiteral(R"(DELETE FROM "HeadCheckOtloj" WHERE "nn" = %1)").arg(*nn));
    ASSERT_TRUE(processUntil([&] { return tab->model()->rowCount() == 0; }));
    EXPECT_TRUE(tab->pane()->toPlainText().endsWith("Итог: ЧЕК ЕЩЁ НЕ ПРОБИТ"))
        << "the pane keeps the last receipt";
}

// The report is for shift 15 dated 17.11.2021. Of the receipts stored here, only numbers 1 and 2
// are listed: number 3 is dated after the report, and number 9 belongs to shift 14. The receipt
// list stays empty until a report row is selected.
TEST_F(ReceiptViewsTest, ReportListsItsShiftsReceiptsAndUploadsThem) {
    storePrinted(15, QDate(2021, 11, 17), 1);
    storePrinted(15, QDate(2021, 11, 17), 2);
    storePrinted(15, QDate(2021, 11, 18), 3); // past midnight: not the report's date
    storePrinted(14, QDate(2021, 11, 17), 9);
    exec(R"(INSERT INTO "reports" ("idPos", "NumSession", "date", "time", "Summ_prih_nal")
            VALUES (1, 15, '2021-11-17', '23:00:00', 2000000))");
    ShiftReportsTab* tab = window->reports();
    ASSERT_TRUE(processUntil([&] { return tab->reports()->rowCount() == 1; }));
    EXPECT_EQ(titles(tab->reports()).mid(0, 5),
              QStringList({"№ кассы", "№ смены", "Дата", "Время", "Кол-во чеков прихода"}));
    EXPECT_EQ(tab->reports()->data(tab->reports()->index(0, 8), Qt::DisplayRole).toString(), "200");
    EXPECT_EQ(tab->receipts()->rowCount(), 0);
    tab->grid()->setCurrentIndex(tab->reports()->index(0, 0));
    ASSERT_EQ(tab->receipts()->rowCount(), 2);
    EXPECT_EQ(tab->receipts()->data(tab->receipts()->index(1, 0), Qt::DisplayRole).toString(), "2");
    EXPECT_EQ(tab->receipts()->data(tab->receipts()->index(1, 5), Qt::DisplayRole).toString(),
              "100");

    // Uploading writes 1_15_17.11.2021.csv, named from POS, shift and report date, into the CatZ
    // folder, and logs the file's path.
    tab->upload();
    ASSERT_TRUE(settle());
    const QString file = QDir(stored().CatZ).filePath("1_15_17.11.2021.csv");
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
    EXPECT_TRUE(log.contains("Отчёт выгружен в файл - " + file));

    // The shift began the evening before: the list shows what the export writes.
    storePrinted(15, QDate(2021, 11, 16), 8);
    ASSERT_TRUE(processUntil([&] { return tab->receipts()->rowCount() == 3; }));
    EXPECT_EQ(tab->receipts()->data(tab->receipts()->index(2, 0), Qt::DisplayRole).toString(), "8");
    tab->upload();
    ASSERT_TRUE(settle());
    QFile csv(file);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().count('\n'), 1 + tab->receipts()->rowCount());
}

TEST_F(ReceiptViewsTest, PagedModelFollowsRowsComingAndGoingAnywhere) {
    // 700 rows are loaded in one statement, and check() is called directly so the model syncs
    // without waiting on the watch.
    exec(R"(WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 700)
            INSERT INTO "HeadCheck" ("NumPos", "NumCheck") SELECT 1, i FROM n)");
    PagedTableModel* model = window->history()->model();
    window->watch()->check();
    ASSERT_EQ(model->rowCount(), 700);
    EXPECT_EQ(model->data(model->index(300, 2), Qt::DisplayRole).toString(), "301");
    // Deleting NumCheck 1 and 100 to 120 removes 22 rows, and two rows are then added, leaving
    // 680.
    exec(R"(DELETE FROM "HeadCheck" WHERE "NumCheck" BETWEEN 100 AND 120 OR "NumCheck" = 1)");
    exec(R"(INSERT INTO "HeadCheck" ("NumPos", "NumCheck") VALUES (1, 701), (1, 702))");
    window->watch()->check();
    ASSERT_EQ(model->rowCount(), 700 - 22 + 2);
    // In insertion order, rows 0 to 97 now hold 2 to 99, row 98 jumps to 121, and row 679 holds
    // 702. Each sampled row, including the two on either side of the gap, is compared with the
    // database through keyAt.
    for (int row : {0, 98, 99, 300, 679}) {
        const qint64 key = model->keyAt(row);
        EXPECT_EQ(
            model->data(model->index(row, 2), Qt::DisplayRole).toString(),
            scalar(QStringLiteral(R"(SELECT "NumCheck" FROM "HeadCheck" WHERE "nn" = %1)").arg(key))
                .toString())
            << row;
    }
    EXPECT_EQ(model->data(model->index(0, 2), Qt::DisplayRole).toString(), "2");
    EXPECT_EQ(model->data(model->index(679, 2), Qt::DisplayRole).toString(), "702");
}

// Not a check: pictures of every tab in both themes for a person to look at.
TEST_F(ReceiptViewsTest, ScreenshotsOfEveryTab) {
    // Stores a receipt and a cashier, then selects the first history row so the pictures are not
    // empty.
    storePrinted(3, QDate(2024, 5, 6), 17);
    exec(
        R"(INSERT INTO "cashiers" ("nn", "FIO", "password", "noSync") VALUES (1, 'Иванова', 1, 1))");
    window->refresh();
    window->history()->grid()->setCurrentIndex(window->history()->model()->index(0, 0));
    const QString folder = QStringLiteral(TAMBLO_BIN_DIR "/../screenshots");
    QDir().mkpath(folder);
    // Tab 8 is made visible so it is captured too. A PNG of every tab is saved in the light and
    // dark themes under the screenshots folder next to the build, and afterwards the system theme
    // is restored and the window hidden.
    window->tabs()->setTabVisible(8, true);
    window->show();
    for (int theme : {themes::kLight, themes::kDark}) {
        themes::apply(theme);
        for (int tab = 0; tab < window->tabs()->count(); ++tab) {
            window->tabs()->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            const QString name = QStringLiteral("%1/settings-%2-tab%3.png")
                                     .arg(folder, theme == themes::kLight ? "light" : "dark")
                                     .arg(tab + 1);
            EXPECT_TRUE(window->grab().save(name)) << name.toStdString();
        }
    }
    themes::apply(themes::kSystem);
    window->hide();
}

} // namespace
