/*
 * Runs report files through Run_report_files and checks what each run leaves: the monitor log, the
 * registrar tape, the rows of "reports" and the journal of report files. Each line of a file names
 * a report kind and a registrar number. The tests cover the order of lines across files, deletion
 * after the run, text encodings, a Z line closing the shift, a file that cannot be deleted or is
 * replaced during the batch, and recovery from a journal entry left when the process died
 * mid-line. TaxReport stores receipts directly and checks both composeTaxReport's lines and the
 * tax-system report printed on a second emulated registrar.
 */
#include "reports_fixture.h"

#include "common/cp1251.h"
#include "db/receipt_tables.h"
#include "db/report_file_journal.h"
#include "exchange/tax_report.h"
#include "exchange/z_report.h"
#include "fiscal/emulator/shtrih_admin.h"

#include <QProcess>

namespace {

// Cuts the monitor log down to one file's run, so earlier scans in the same test do not disturb
// the comparison.
class ReportFiles : public ShiftReports {
protected:
    // The monitor log from the last line reading file `name` on.
    QStringList linesFrom(const QString& name) const {
        const QStringList all = log.lines();
        // lastIndexOf takes the latest reading of that name, so a test that runs the same name
        // twice compares only the last run. With no such line the result is empty, and any
        // comparison with a non-empty list then fails.
        const qsizetype at = all.lastIndexOf("Считываем данные из файла - " + name);
        return at < 0 ? QStringList() : all.mid(at);
    }
};

// rep_1.txt holds five lines: a Z on registrar 7, which does not exist; a lowercase z, which is no
// kind; a line with no number for the registrar; an X on registrar 1; and a Q with extra fields.
// Each line is announced, but only the X prints. The lines of rep_2.txt begin only after all those
// of rep_1.txt, both files are deleted, and since no Z ran no reports row remains.
TEST_F(ReportFiles, EachFilesLinesRunInOrderBeforeTheNextFileAndEveryFileIsDeleted) {
    drop("rep_1.txt", "Z|7\r\nz|1\r\nabc|x\r\nX|1\r\nQ|1|extra|fields|ignored|here");
    drop("rep_2.txt", "X|1");
    Run_report_files(ctx, {"rep_1.txt", "rep_2.txt"});
    // The same completion line is expected after each X report, so the clock reading must not
    // change between them.
    const QString x = doneLine();
    const QStringList expected{
        "Считываем данные из файла - rep_1.txt",
        "прошло1",
        "прошло2",
        "Количество отчётов на выполнение - 5",
        "Выполняется отчёт на кассе №7", // no such registrar: nothing more
        "Выполняется отчёт на кассе №1", // "z" is no kind
        "Ошибка формата чека. Не определяется номер кассы",
        "Выполняется отчёт на кассе №1",
        "Касса № 1 - эмулятор, чек не фискальный",
        "Результат Z-отчёта - 0",
        x,
        "Выполняется отчёт на кассе №1",
        "Считываем данные из файла - rep_2.txt",
        "прошло1",
        "прошло2",
        "Количество отчётов на выполнение - 1",
        "Выполняется отчёт на кассе №1",
        "Касса № 1 - эмулятор, чек не фискальный",
        "Результат Z-отчёта - 0",
        x,
    };
    EXPECT_EQ(linesFrom("rep_1.txt"), expected);
    EXPECT_FALSE(inInput("rep_1.txt"));
    EXPECT_FALSE(inInput("rep_2.txt"));
    // One X report per file: the one in rep_1.txt and the one in rep_2.txt.
    EXPECT_EQ(tape().count("СУТОЧНЫЙ ОТЧЁТ БЕЗ ГАШЕНИЯ"), 2);
    EXPECT_EQ(reportRows(), 0);
    // Once both files are deleted, the journal of report files keeps no row for either.
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "reportFileJournal")").toInt(), 0);
}

// The same two lines, an X on registrar 1 and a line of an unknown kind, are stored three ways.
// Each must decode to a count of two reports and print exactly one X report.
TEST_F(ReportFiles, AByteOrderMarkNamesTheEncodingElseTheFileIsWindows1251) {
    const QString text = "X|1\r\nТАКОГО|1";
    QByteArray utf16 = "\xFF\xFE";
    // Little-endian mark, then the QString's own UTF-16 code units, copied at two bytes per
    // character.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    const std::pair<const char*, QByteArray> cases[] = {
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"UTF-16 with its mark", utf16},
        {"Windows-1251", cp1251::encode(text)},
    };
    // The tape keeps growing across cases, so the expected count of X reports rises by one per
    // case.
    int xReports = 0;
    for (const auto& [what, bytes] : cases) {
        runReportFile("rep_1.txt", bytes);
        EXPECT_EQ(tape().count("СУТОЧНЫЙ ОТЧЁТ БЕЗ ГАШЕНИЯ"), ++xReports) << what;
        // Index 3 of the file's slice of the log is the count line, after the read line and the
        // two progress lines.
        EXPECT_EQ(linesFrom("rep_1.txt").mid(3, 1),
                  QStringList{"Количество отчётов на выполнение - 2"})
            << what;
    }
}

// With UpLoadZ on, a Z line on registrar 1 after three receipts writes one reports row, closes the
// shift and deletes the file. It also leaves an archived Z-report entry whose origin is the one
// reportLineOrigin builds from 1 and 0.
TEST_F(ReportFiles, AZLineClosesTheShiftOnceAndTheFirstReceiptAfterItPrints) {
    printShiftReceipts();
    updateSettings([](SettingsRecord& s) { s.UpLoadZ = true; });
    runReportFile("rep_1.txt", "Z|1\r\n");
    EXPECT_EQ(reportRows(), 1);
    EXPECT_FALSE(shiftOpen());
    EXPECT_FALSE(inInput("rep_1.txt"));
    const auto entry =
        journal::findLatest(ctx.sql(), journal::kind::kZReport, reportLineOrigin(1, 0));
    ASSERT_TRUE(entry) << "the line is named in the report's journal entry";
    EXPECT_EQ(entry->state, journal::State::Archived);

    drop("ch_9.txt", kReceipt);
    Scan_folder(ctx);
    // The receipt after the Z report must still print and get the success answer in its .log file.
    EXPECT_EQ(read("out/ch_9.log"), answer(0, "Чек пробит успешно"));
}

// Root deletes whatever the permissions say; an immutable file it cannot delete.
bool makeUndeletable(const QString& path, bool undeletable) {
    // Sets or clears the immutable attribute and is true only when chattr exits with 0, so a
    // missing tool or a filesystem without the attribute gives false.
    return QProcess::execute("chattr", {undeletable ? "+i" : "-i", path}) == 0;
}

// The Z runs once. The first run fails to delete the file. The second run finds the file already
// done in the journal of report files, refuses it and logs the failed delete again, which makes
// two failure lines but a single "already done" line.
TEST_F(ReportFiles, AFileThatCannotBeDeletedNeverRunsAgain) {
    drop("rep_1.txt", "Z|1");
    const QString file = path("in/rep_1.txt");
    if (!makeUndeletable(file, true)) {
        // Without the attribute the file would go after the first run and the test would prove
        // nothing.
        GTEST_SKIP() << "files cannot be made undeletable here (chattr +i)";
    }
    Run_report_files(ctx, {"rep_1.txt"});
    Run_report_files(ctx, {"rep_1.txt"});
    EXPECT_TRUE(inInput("rep_1.txt"));
    EXPECT_EQ(logCount("Не удалось удалить файл отчётов - rep_1.txt. Повторно не выполняем"), 2);
    EXPECT_EQ(logCount("Отчёты из файла - rep_1.txt уже выполнены, повторно не выполняем"), 1);
    EXPECT_EQ(reportRows(), 1);
    EXPECT_EQ(fiscalShiftClosings(), 1);

    // With the attribute cleared, the next run deletes the file without running its Z again and
    // drops its journal row.
    ASSERT_TRUE(makeUndeletable(file, false));
    Run_report_files(ctx, {"rep_1.txt"});
    EXPECT_FALSE(inInput("rep_1.txt"));
    EXPECT_EQ(reportRows(), 1);
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "reportFileJournal")").toInt(), 0);

    // The next file of that name is a new request.
    runReportFile("rep_1.txt", "Z|1");
    // The same name and bytes run again, because the journal kept no row for the earlier file.
    EXPECT_EQ(reportRows(), 2);
}

// A sender that writes its next request under the same name while the batch still runs: the
// new file is not deleted with the one that ran, and runs at the next scan.
TEST_F(ReportFiles, ANewRequestUnderTheSameNameDuringTheBatchRunsNext) {
    drop("rep_1.txt", "X|1");
    drop("rep_2.txt", "X|1");
    bool rewritten = false;
    // Called after each file of the batch. The first call writes a new rep_1.txt with a Z line
    // while rep_2.txt has yet to run.
    ctx.runWaitingJobs = [&] { // after each file of the batch
        if (!rewritten) {
            rewritten = true;
            drop("rep_1.txt", "Z|1");
        }
    };
    Run_report_files(ctx, {"rep_1.txt", "rep_2.txt"});
    // Reset so later runs do not call back into the captured locals.
    ctx.runWaitingJobs = [] {};
    // The rewritten rep_1.txt survives the batch and its Z does not run, while rep_2.txt is
    // deleted as usual.
    EXPECT_TRUE(inInput("rep_1.txt"));
    EXPECT_FALSE(inInput("rep_2.txt"));
    EXPECT_EQ(logCount("Файл отчётов - rep_1.txt заменён новым, пока выполнялись отчёты. Новый "
                       "выполним при следующем опросе"),
              1);
    EXPECT_EQ(fiscalShiftClosings(), 0);

    // The next run takes the rewritten file as a new request: the Z closes the shift once and the
    // file and its journal row go.
    Run_report_files(ctx, {"rep_1.txt"});
    EXPECT_FALSE(inInput("rep_1.txt"));
    EXPECT_EQ(fiscalShiftClosings(), 1);
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "reportFileJournal")").toInt(), 0);
}

// The process died while line 1 of "Z|1 / X|1" was at work; the journal of report files says
// so. What the next scan does depends on what became of that line.
TEST_F(ReportFiles, AfterACrashNoLineRunsTwiceAndAZReportThatNeverHappenedRuns) {
    // zJournal, when set, writes a Z-report entry into the print journal; rows is the expected
    // count of reports rows afterwards; fileWaits says whether rep_1.txt must still be in the
    // input folder.
    struct Case {
        const char* what;
        const char* content;
        std::function<void(qint64 fileEntry)> zJournal; // what the print journal says
        int rows;                                       // reports rows afterwards
        bool fileWaits;
    };
    // Opens a Z-report entry for registrar 1, shift 99, storage "FN", document 1, with the origin
    // built from the file entry and 0. If settled is set it is archived, otherwise it stays live.
    const auto zEntry = [&](qint64 fileEntry, bool settled) {
        const PosRecord pos = *findPos(ctx.sql(), 1);
        ShiftReportRow row = beginShiftReport(pos);
        row.NumSession = 99;
        const auto entry = openZReportEntry(ctx, pos, row, "FN", 1, reportLineOrigin(fileEntry, 0));
        ASSERT_TRUE(entry);
        if (settled) {
            ASSERT_TRUE(journal::markArchived(ctx.sql(), entry->id));
        }
    };
    // No entry means the Z never happened, so it runs (one row) and then the X prints. An archived
    // entry means it happened, so no row is written and only the X prints. A live entry cannot be
    // judged yet, so nothing prints and the file waits. When the line begun was an X, it is not
    // repeated and only the second X prints.
    const Case cases[] = {
        {"the Z report never reached the journal", "Z|1\r\nX|1", {}, 1, false},
        {"the Z report is done", "Z|1\r\nX|1", [&](qint64 id) { zEntry(id, true); }, 0, false},
        {"the Z report is not settled yet", "Z|1\r\nX|1", [&](qint64 id) { zEntry(id, false); }, 0,
         true},
        {"an X report was at work", "X|1\r\nX|1", {}, 0, false},
    };
    for (const Case& c : cases) {
        // The Z of a previous case may have closed the shift.
        if (!shiftOpen()) {
            openShift();
        }
        // Each case starts from an empty reports table, an empty print journal and a cleared tape,
        // so its counts stand alone.
        ASSERT_TRUE(QSqlQuery(ctx.sql()).exec(R"(DELETE FROM "reports")"));
        ASSERT_TRUE(QSqlQuery(ctx.sql()).exec(R"(DELETE FROM "printJournal")"));
        setShtrih("clear-tape", "1");
        drop("rep_1.txt", c.content);
        // The file's journal entry is keyed by the identity of its bytes and path, then lines
        // begun is set to 1, as a process that died mid-line would leave it.
        const auto entry =
            report_files::open(ctx.sql(), "rep_1.txt",
                               reportFileIdentity(QByteArray(c.content), path("in/rep_1.txt")));
        ASSERT_TRUE(entry) << c.what;
        ASSERT_TRUE(report_files::setLinesBegun(ctx.sql(), entry->id, 1));
        if (c.zJournal) {
            c.zJournal(entry->id);
        }
        Run_report_files(ctx, {"rep_1.txt"});
        EXPECT_EQ(reportRows(), c.rows) << c.what;
        EXPECT_EQ(inInput("rep_1.txt"), c.fileWaits) << c.what;
        EXPECT_EQ(tape().count("СУТОЧНЫЙ ОТЧЁТ БЕЗ ГАШЕНИЯ"), c.fileWaits ? 0 : 1) << c.what;
        // The file and its entry are removed by hand so the next case can open a fresh entry under
        // the same name.
        QFile::remove(path("in/rep_1.txt"));
        report_files::remove(ctx.sql(), entry->id);
    }
}

class TaxReport : public ReportFiles {
protected:
    // Writes only a head row at noon with the sum in Money units. Type, shift, date and tax system
    // are what the report sorts and filters by.
    void addReceipt(int pos, int type, int shift, const QDate& date, int tax, qint64 units) {
        HeadCheckRow h;
        h.NumPos = pos;
        h.TypeCheck = type;
        h.NumSession = shift;
        h.DateCheck = date;
        h.TimeCheck = QTime(12, 0);
        h.typeTax = tax;
        h.SummCheck = Money::fromUnits(units);
        ASSERT_TRUE(storeReceipt(ctx.sql(), h, {}, EndCheckRow{}));
    }
    QStringList tapeLines() const { return tape().split('\n'); }

    // The report of a shift without receipts, as the registrar prints it.
    static QStringList emptyShift(const QString& shift, const QString& date) {
        return {"Отчёт по системам налогообложения",
                " ",
                "ЗН ККТ:0",
                "Дата:" + date,
                "Смена:" + shift,
                "ИНН:0",
                "Продажи:",
                " ",
                "Итого:",
                "=0",
                " ",
                "Возвраты продаж:",
                "Нет",
                " ",
                "Покупки:",
                "Нет",
                " ",
                "Возвраты покупок:",
                "Нет",
                " ",
                "",
                "",
                "",
                "",
                "",
                "",
                "- - - - - - - - - ОТРЕЗ - - - - - - - - -"};
    }
};

// General-system sales are 100 + 50,5 = 150,5, because the next day's receipt counts but the day
// before does not. Simplified is 12,5, so the sales total is 163. The type-1 receipt falls under
// purchases as patent, 7. Shift 6, registrar 2 and the zero-sum receipt add nothing.
TEST_F(TaxReport, SumsEachSectionsReceiptsPerTaxSystem) {
    const QDate day(2024, 3, 15);
    // Money units: 10000 per whole, so 1000000 is 100 and 505000 is 50,5.
    addReceipt(1, 0, 5, day, 1, 1000000);            // sales, general: 100
    addReceipt(1, 0, 5, day.addDays(1), 1, 505000);  // sales, general, the next day: 50,5
    addReceipt(1, 0, 5, day, 2, 125000);             // sales, simplified: 12,5
    addReceipt(1, 1, 5, day, 32, 70000);             // purchases, patent: 7
    addReceipt(1, 0, 5, day.addDays(-1), 1, 990000); // before the date: not counted
    addReceipt(1, 0, 6, day, 1, 990000);             // another shift
    addReceipt(2, 0, 5, day, 1, 990000);             // another registrar
    addReceipt(1, 2, 5, day, 4, 0);                  // a zero sum prints no line
    updatePos([](PosRecord& p) {
        p.NumProizv = 123456;
        p.INN = 7700000001;
    });
    QString error;
    const auto lines =
        composeTaxReport(ctx.sql(), *findPos(ctx.sql(), 1), "5", "15.03.2024", &error);
    ASSERT_TRUE(lines) << error.toStdString();
    QStringList text;
    QStringList headings;
    // Section titles and each total are flagged as headings; the report title and the names of the
    // tax systems are not.
    for (const TaxReportLine& line : *lines) {
        text << line.text;
        if (line.heading) {
            headings << line.text;
        }
    }
    EXPECT_EQ(text, (QStringList{"Отчёт по системам налогообложения",
                                 " ",
                                 "ЗН ККТ:123456",
                                 "Дата:15.03.2024",
                                 "Смена:5",
                                 "ИНН:7700000001",
                                 "Продажи:",
                                 "Общая",
                                 "=150,5",
                                 " ",
                                 "Упрощенная доход",
                                 "=12,5",
                                 " ",
                                 " ",
                                 "Итого:",
                                 "=163",
                                 " ",
                                 "Возвраты продаж:",
                                 "Нет",
                                 " ",
                                 "Покупки:",
                                 "Патентная система",
                                 "=7",
                                 " ",
                                 " ",
                                 "Итого:",
                                 "=7",
                                 " ",
                                 "Возвраты покупок:",
                                 "Нет",
                                 " "}));
    EXPECT_EQ(headings, (QStringList{"Продажи:", "Итого:", "Возвраты продаж:", "Покупки:", "Итого:",
                                     "Возвраты покупок:"}));

    // A shift that is not a number, or a date not written as dd.MM.yyyy, fails with a format
    // error.
    for (const auto& [shift, date] : {std::pair{"пять", "15.03.2024"}, {"5", "2024-03-15"}}) {
        EXPECT_FALSE(composeTaxReport(ctx.sql(), *findPos(ctx.sql(), 1), shift, date, &error))
            << shift << " " << date;
        EXPECT_TRUE(error.startsWith("Ошибка формата чека. Не определяется "))
            << error.toStdString();
    }
}

// The first line asks registrar 2 for shift 7 of 01.03.2024, and only that tape gets the report.
// The second line's shift "x" is rejected on registrar 1, and the third line is no kind.
TEST_F(TaxReport, PrintsOnTheRegistrarItsLineNamesWithTheFeedAndTheCut) {
    QString error;
    ASSERT_TRUE(shtrih_emu::addDevice(registrarsDir(), 2, "second", 2, &error))
        << error.toStdString();
    // Points registrar 2 at the emulated device added above.
    updatePos(
        [](PosRecord& p) {
            p.NaimLogical = "Штрих-М 2";
            p.type_pos = 1;
            p.type_connect = 1;
            p.COM_port = 2;
            p.emulated = true;
        },
        2);
    setShtrih("clear-tape", "1");
    runReportFile("rep_1.txt", "TAX|2|7|01.03.2024\r\nTAX|1|x|01.03.2024\r\nz|1");

    const QStringList second = shtrih_emu::tapeText(registrarsDir(), 2).split('\n');
    const QStringList expected = emptyShift("7", "01.03.2024");
    // The tape may hold earlier output, so the report is found by its title and compared from
    // there.
    const qsizetype at = second.indexOf(expected.first());
    ASSERT_GE(at, 0) << shtrih_emu::tapeText(registrarsDir(), 2).toStdString();
    EXPECT_EQ(second.mid(at, expected.size()), expected);
    EXPECT_FALSE(tape().contains("Отчёт по системам налогообложения")) << "not on registrar 1";
    EXPECT_TRUE(logHas("Ошибка формата чека. Не определяется номер смены - \"x\""));
    EXPECT_TRUE(logHas("Касса № 1. Отчёт по системам налогообложения не напечатан"));
    EXPECT_FALSE(inInput("rep_1.txt"));

    // With type_pos 2 the log says this report is not printed on that make.
    updatePos([](PosRecord& p) { p.type_pos = 2; }, 2);
    runReportFile("rep_2.txt", "TAX|2|7|01.03.2024");
    EXPECT_TRUE(
        logHas("Касса № 2. Отчёт по системам налогообложения на кассах Атол не печатается"));
}

} // namespace
