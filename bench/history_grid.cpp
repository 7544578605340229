// The receipt history of the settings window over a large table: how long opening the grid,
// scrolling it and rendering a clicked receipt keep the GUI thread busy.
//
//   build/bin/tamblo-bench-history-grid [RECEIPTS]     default 100000
//
// Runs offscreen (QT_QPA_PLATFORM=offscreen unless set) on a fresh database in a temporary
// folder; every step is one event-loop turn with a repaint, timed on the GUI thread.

#include "common/money.h"
#include "db/database.h"
#include "db/transaction.h"
#include "ui/paged_table_model.h"
#include "ui/receipt_history_tab.h"
#include "ui/receipt_text.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Stores all receipts in one transaction, each as a head row, two goods rows and an end row tied
// to the head's generated key; it returns false only when a head insert or the commit fails, since
// the goods and end inserts are not checked.
bool fill(const QSqlDatabase& db, int receipts) {
    Transaction tx(db);
    QSqlQuery head(db);
    head.prepare(R"(INSERT INTO "HeadCheck" ("NumPos", "NumDoc", "TypeCheck", "EmailTelephone",
        "eShop", "NumCheck", "DateCheck", "TimeCheck", "SummCheck", "NumSession", "typeTax")
        VALUES (1, :doc, 0, '', 0, :num, :date, '12:00:00', :sum, :session, 1))");
    QSqlQuery goods(db);
    goods.prepare(R"(INSERT INTO "goodsCheck" ("code", "Naim", "KolVo", "Price", "Summa",
        "Summa_disc", "nn_head", "PriznakSposobaRacheta", "PriznakPredmetaRacheta")
        VALUES ('101', 'Товар', 10000, :price, :price, 0, :head, 4, 1))");
    QSqlQuery end(db);
    end.prepare(R"(INSERT INTO "EndCheck" ("Sum1", "nn_head", "Summ_check", "Summ_discount")
        VALUES (:sum, :head, :sum, 0))");
    for (int i = 1; i <= receipts; ++i) {
        // The sum cycles through 500 values, in ten-thousandths like the database's currency
        // fields: i = 1 gives 20000, i = 499 gives 5000000, and i = 500 starts again at 10000.
        const qint64 sum = 10000LL * (1 + i % 500);
        head.bindValue(":doc", QString::number(i));
        head.bindValue(":num", i % 1000 + 1);
        // Every thousand receipts move one day later and one session further, while the check
        // number runs 1 to 1000 within each.
        head.bindValue(":date", QDate(2024, 1, 1).addDays(i / 1000).toString(Qt::ISODate));
        head.bindValue(":sum", sum);
        head.bindValue(":session", i / 1000 + 1);
        if (!head.exec()) {
            return false;
        }
        // The head's generated key is what the goods and end rows are linked by through nn_head.
        const qint64 nn = head.lastInsertId().toLongLong();
        for (int line = 0; line < 2; ++line) {
            // The sum is always a multiple of 10000, so the two halves are exact and the lines add
            // up to the head's sum.
            goods.bindValue(":price", sum / 2);
            goods.bindValue(":head", nn);
            goods.exec();
        }
        end.bindValue(":sum", sum);
        end.bindValue(":head", nn);
        end.exec();
    }
    return tx.commit();
}

struct Figures {
    std::vector<double> ms;
    void add(double v) { ms.push_back(v); }
    double max() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
    // Sorts the samples in place, so it is not const; for an even count it takes the upper middle,
    // e.g. index 100 of 200 jumps.
    double median() {
        if (ms.empty()) {
            return 0;
        }
        std::sort(ms.begin(), ms.end());
        return ms[ms.size() / 2];
    }
};

// Processing events after the step puts the repaint and any queued work inside the measured time,
// as one event-loop turn.
double timed(const std::function<void()>& step) {
    QElapsedTimer t;
    t.start();
    step();
    QCoreApplication::processEvents();
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[]) {
    // This must be set before QApplication is constructed, since the platform plugin is chosen
    // then.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    const int receipts = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("db.sqlite");
    QString error;
    auto writer = Database::open(path, dir.path(), "bench-writer", &error);
    if (!writer) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QElapsedTimer fillTime;
    fillTime.start();
    if (!fill(writer->connection(), receipts)) {
        std::fprintf(stderr, "could not fill the database\n");
        return 1;
    }
    std::printf("receipts: %d (stored in %.1f s)\n", receipts, fillTime.elapsed() / 1000.0);
    // The grid reads through its own read-only connection while rows are written through the
    // writer connection.
    auto reader = Database::openReadOnly(path, "bench-reader", &error);
    if (!reader) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }

    // Times only building the model over the head table keyed by h."nn"; the model is destroyed
    // when the lambda ends.
    const double keys = timed([&] {
        PagedTableModel probe(reader->connection(), QStringLiteral(R"("HeadCheck" h)"),
                              QStringLiteral(R"(h."nn")"), {});
    });
    std::printf("keys of every receipt read:    %.1f ms\n", keys);

    // The desktop makes its windows at start-up, behind the splash; the operator then opens
    // the tab.
    ReceiptHistoryTab* tab = nullptr;
    const double make = timed([&] {
        tab = new ReceiptHistoryTab(reader->connection(), ReceiptHistoryTab::Kind::Printed);
        tab->resize(1100, 700);
    });
    std::printf("grid made (at start-up):       %.1f ms\n", make);
    const double open = timed([&] { tab->show(); });
    std::printf("grid shown, first paint:       %.1f ms\n", open);

    QScrollBar* bar = tab->grid()->verticalScrollBar();
    Figures jumps;
    Figures steps;
    // A fixed seed makes the jumps and the clicked rows the same on every run.
    QRandomGenerator random(7);
    for (int i = 0; i < 200; ++i) {
        // bounded(maximum + 1) draws from 0 through maximum inclusive, so the last page is
        // reachable.
        jumps.add(timed([&] { bar->setValue(random.bounded(bar->maximum() + 1)); }));
    }
    // Starting from the top, 400 quarter-page steps walk 100 pages; past the end the scroll bar
    // clamps and the step costs almost nothing.
    bar->setValue(0);
    for (int i = 0; i < 400; ++i) {
        steps.add(timed([&] { bar->setValue(bar->value() + bar->pageStep() / 4); }));
    }
    std::printf("scroll jump to a random place: median %.2f ms, max %.2f ms (200 jumps)\n",
                jumps.median(), jumps.max());
    std::printf("scroll by a quarter page:      median %.2f ms, max %.2f ms (400 steps)\n",
                steps.median(), steps.max());

    Figures clicks;
    for (int i = 0; i < 100; ++i) {
        // The row is drawn outside the timed step, so only selecting it and rendering its receipt
        // are measured.
        const int row = random.bounded(tab->model()->rowCount());
        clicks.add(timed([&] { tab->grid()->setCurrentIndex(tab->model()->index(row, 0)); }));
    }
    std::printf("click renders its receipt:     median %.2f ms, max %.2f ms (100 clicks)\n",
                clicks.median(), clicks.max());

    Figures refresh;
    QSqlQuery add(writer->connection());
    for (int i = 0; i < 20; ++i) {
        // A bare head row is enough to change the table, so each refresh must pick up a new row.
        add.exec(R"(INSERT INTO "HeadCheck" ("NumPos", "NumCheck") VALUES (1, 1))");
        refresh.add(timed([&] { tab->refresh(); }));
    }
    std::printf("one receipt stored, grid follows: median %.2f ms, max %.2f ms (20 times)\n",
                refresh.median(), refresh.max());
    Figures idle;
    for (int i = 0; i < 20; ++i) {
        idle.add(timed([&] { tab->refresh(); }));
    }
    std::printf("nothing changed, grid checks:  median %.2f ms, max %.2f ms (20 times)\n",
                idle.median(), idle.max());
    // Only what the operator waits for counts toward the goal; the model probe and the grid built
    // at start-up are left out.
    const double worst =
        std::max({open, jumps.max(), steps.max(), clicks.max(), refresh.max(), idle.max()});
    std::printf("longest pause: %.1f ms (goal: under 100 ms)\n", worst);
    delete tab;
    // Exit code 3 marks a missed goal, apart from 1 for a setup failure.
    return worst < 100 ? 0 : 3;
}
