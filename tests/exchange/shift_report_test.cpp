/*
 * Runs ZReport and XReport against emulated registrars and checks what each leaves: the monitor
 * log, the tape, the shift closings in the fiscal storage, the rows of "reports", the Z-report
 * entries of the print journal and the shift export file. Cases cover a normal close, a shift
 * already closed or past 24 hours, and a refused report. They also cover faults before or after
 * the device acts, which the fiscal storage settles either at once or later through
 * ctx.printJournal.resolveAll, and counters that cannot be read. AtolShiftReports repeats the Z
 * cases on registrar 2, reached over the loopback address, after selling through its driver.
 */
#include "reports_fixture.h"

#include "common/icmp_echo.h"
#include "exchange/z_report.h"
#include "fiscal/emulator/atol_admin.h"
#include "fiscal/registrar_connection.h"

#include <QDir>
#include <algorithm>

namespace {

// Cash sales of 181 give 1810000 units, the card sale 250,5 gives 2505000 and the cash return 50
// gives 500000. Date and time come from the manual clock.
TEST_F(ShiftReports, ZReportRecordsTheShiftsCountersThenClosesTheShift) {
    printShiftReceipts();
    updateSettings([](SettingsRecord& s) { s.UpLoadZ = true; });
    const int shift = currentShift();

    ZReport(ctx, 1);

    EXPECT_TRUE(logHas("Результат Z-отчёта - 0"));
    EXPECT_TRUE(logHas(doneLine()));
    EXPECT_FALSE(shiftOpen());
    EXPECT_EQ(fiscalShiftClosings(), 1);
    EXPECT_TRUE(tape().contains("ОТЧЁТ О ЗАКРЫТИИ СМЕНЫ"));
    ASSERT_EQ(reportRows(), 1);
    const QVariantMap row = lastReport();
    const QVariantMap expected{
        {"idPos", 1},
        {"date", "2024-03-15"},
        {"time", "21:30:05"},
        {"NumSession", shift},
        {"Summ_prih_nal", 1810000},
        {"Summ_prih_bn", 2505000},
        {"Summ_rash_nal", 0},
        {"Summ_rash_bn", 0},
        {"Summ_vozv_prih_nal", 500000},
        {"Summ_vozv_prih_bn", 0},
        {"Kol_check_prih", 2},
        {"Kol_check_rash", 0},
        {"Kol_check_vozv_prih", 1},
    };
    // Compared as strings, so an integer and its text form match either way.
    for (auto it = expected.begin(); it != expected.end(); ++it) {
        EXPECT_EQ(row.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
    }
    for (const char* empty :
         {"KolCheck", "nSumBegin", "nSumEnd", "Kol_check_vozv_rash", "Viruchka"}) {
        EXPECT_TRUE(row.value(empty).isNull()) << empty;
    }
    // The journal holds the report as the fiscal storage's last document.
    const auto entry = journal::findLatest(ctx.sql(), journal::kind::kZReport, QString());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->state, journal::State::Archived);
    EXPECT_EQ(entry->documentNumber, shtrihStatus()["documentNumber"].toInt());
    // The entry's key is built from registrar and shift, and its document number is the storage's
    // latest.
    EXPECT_EQ(entry->key, journal::zReportKey(1, shift));

    // The shift export of the row: the shift line, then the three receipts.
    const QByteArray csv = read(QStringLiteral("z/1_%1_15.03.2024.csv").arg(shift));
    const QList<QByteArray> lines = csv.split('\n');
    // Splitting on \n gives five pieces: the shift line, three receipts and the empty tail after
    // the last CR LF; each line keeps its \r.
    ASSERT_EQ(lines.size(), 5) << csv.toStdString();
    EXPECT_EQ(lines[0],
              QStringLiteral("1|%1|15.03.2024||181|250,5|0|0|50|0\r").arg(shift).toLatin1());
}

// CatZ names a folder that does not exist. The row is still written and the shift is closed, and
// the log ends with the export error.
TEST_F(ShiftReports, AnExportThatFailsKeepsTheRowAndSaysSo) {
    const QString missing = path("missing");
    updateSettings([&](SettingsRecord& s) {
        s.UpLoadZ = true;
        s.CatZ = missing;
    });
    ZReport(ctx, 1);
    EXPECT_EQ(reportRows(), 1);
    EXPECT_FALSE(shiftOpen());
    const QStringList lines = log.lines();
    EXPECT_EQ(lines.mid(lines.indexOf(doneLine())),
              (QStringList{doneLine(), "Не смогли закрыть смену, возможна смена закрыта. Штрих-М",
                           "Ошибка выгрузки Z-отчёта - Нет папки выгрузки отчётов - " + missing}));
}

// A closed shift is first opened by the report's own connect, which raises its number by one, and
// then closed. A shift opened 25 hours ago is closed under its own number.
TEST_F(ShiftReports, AClosedShiftIsOpenedAndClosedAndAnExpiredOneIsClosed) {
    struct Case {
        const char* what;
        std::function<void()> before;
        int shiftAdded; // by the report's own Connect_Shtrih
    };
    const Case cases[] = {
        {"closed", [&] { setShtrih("z-report", ""); }, 1},
        {"past 24 hours",
         [&] {
             openShift();
             // Opened 25 hours before the clock, past the 24-hour limit.
             setShtrih("shift-opened-at", clock.now().addSecs(-25 * 3600).toString(Qt::ISODate));
         },
         0},
    };
    for (const Case& c : cases) {
        c.before();
        const int rows = reportRows();
        const int shift = shtrihStatus()["shiftNumber"].toInt() + c.shiftAdded;
        ZReport(ctx, 1);
        EXPECT_EQ(reportRows(), rows + 1) << c.what;
        EXPECT_EQ(lastReport()["NumSession"].toInt(), shift) << c.what;
        EXPECT_FALSE(shiftOpen()) << c.what;
    }
    EXPECT_TRUE(logHas("Касса № 1. В режиме -\"Открытая смена, 24 часа кончились\""));
}

// With no paper the device refuses with 107: no completion line, no row, no live entry, and the
// shift stays open. With paper back, the next Z records the shift's two sales.
TEST_F(ShiftReports, ARefusedReportLeavesNoRowAndTheNextOneRecordsOne) {
    printShiftReceipts();
    setShtrih("paper", "out");
    ZReport(ctx, 1);
    EXPECT_TRUE(logHas("Результат Z-отчёта - 107"));
    EXPECT_FALSE(logHas(doneLine()));
    EXPECT_EQ(reportRows(), 0);
    EXPECT_EQ(liveZEntries(), 0);
    EXPECT_TRUE(shiftOpen());

    setShtrih("paper", "in");
    ZReport(ctx, 1);
    EXPECT_EQ(reportRows(), 1);
    EXPECT_EQ(lastReport()["Kol_check_prih"].toInt(), 2);
    EXPECT_EQ(fiscalShiftClosings(), 1);
}

// raise fails before the device acts, so the shift stays open and no row is written. raise-after
// and fail-after fail after the close, so a row is written each time, which gives 0, 1 and then 2
// rows. No case leaves a live entry.
TEST_F(ShiftReports, AFailedCloseIsSettledByTheFiscalStorage) {
    struct Case {
        const char* key;
        bool closed; // what the registrar did before it failed
    };
    const Case cases[] = {
        {"raise", false},      // the link was lost before the device acted
        {"raise-after", true}, // the shift closed, then the link dropped
        {"fail-after", true},  // the shift closed, then no answer
    };
    int rows = 0;
    for (const Case& c : cases) {
        if (!shiftOpen()) {
            openShift();
        }
        setShtrih(c.key, "PrintReportWithCleaning");
        ZReport(ctx, 1);
        rows += c.closed ? 1 : 0;
        EXPECT_EQ(reportRows(), rows) << c.key;
        EXPECT_EQ(shiftOpen(), !c.closed) << c.key;
        EXPECT_EQ(liveZEntries(), 0) << c.key;
    }
    EXPECT_TRUE(logHas("Не смогли закрыть смену, возможна смена закрыта. Штрих-М"));
    EXPECT_EQ(fiscalShiftClosings(), 2);
}

// The close succeeds and then the link drops, and FNFindDocument also fails, so the storage cannot
// confirm the report yet. That leaves no row and one live entry.
TEST_F(ShiftReports, AReportTheStorageCannotConfirmYetIsRecordedOnceFromItsCounters) {
    printShiftReceipts();
    updateSettings([](SettingsRecord& s) { s.UpLoadZ = true; });
    const int shift = currentShift();
    setShtrih("raise-after", "PrintReportWithCleaning");
    setShtrih("raise", "FNFindDocument");
    ZReport(ctx, 1);
    EXPECT_FALSE(shiftOpen());
    EXPECT_EQ(reportRows(), 0);
    EXPECT_EQ(liveZEntries(), 1);

    // Start-up settles it: the counters of the closed shift come from the entry.
    ctx.printJournal.resolveAll(ctx);
    // A second pass finds nothing left to settle, and the row count stays at one.
    ctx.printJournal.resolveAll(ctx);
    ASSERT_EQ(reportRows(), 1);
    EXPECT_EQ(lastReport()["NumSession"].toInt(), shift);
    EXPECT_EQ(lastReport()["Summ_prih_bn"].toLongLong(), 2505000);
    EXPECT_EQ(lastReport()["Kol_check_vozv_prih"].toInt(), 1);
    EXPECT_EQ(liveZEntries(), 0);
    EXPECT_EQ(fiscalShiftClosings(), 1);
    EXPECT_TRUE(QFile::exists(path(QStringLiteral("z/1_%1_15.03.2024.csv").arg(shift))));
}

// An entry opened at the storage's current document number with no report printed is dropped by
// resolveAll. No row is written and the shift stays open.
TEST_F(ShiftReports, AnEntryWhoseReportNeverHappenedIsDroppedWithoutARow) {
    const PosRecord pos = *findPos(ctx.sql(), 1);
    ShiftReportRow row = beginShiftReport(pos);
    row.NumSession = currentShift();
    ASSERT_TRUE(openZReportEntry(ctx, pos, row, shtrihStatus()["fiscalStorage"].toString(),
                                 shtrihStatus()["documentNumber"].toInt(), QString()));
    ctx.printJournal.resolveAll(ctx);
    EXPECT_EQ(liveZEntries(), 0);
    EXPECT_EQ(reportRows(), 0);
    EXPECT_TRUE(shiftOpen());
}

// Reading the cash register fails, so the report stops with that error as the last log line,
// before the shift is closed.
TEST_F(ShiftReports, CountersThatCannotBeReadStopTheReportBeforeItClearsThem) {
    printShiftReceipts();
    setShtrih("fail-after", "GetCashReg");
    ZReport(ctx, 1);
    EXPECT_TRUE(logHas("Не смогли закрыть смену, возможна смена закрыта. Штрих-М"));
    EXPECT_TRUE(log.lines().last().startsWith("Ошибка - Не прочитан денежный регистр 193 - "))
        << log.lines().last().toStdString();
    EXPECT_TRUE(shiftOpen());
    EXPECT_EQ(reportRows(), 0);
    EXPECT_EQ(liveZEntries(), 0);
}

// Prints without clearing, so the shift stays open and no row is written. A fault on the print
// ends the log with the failure line, and registrar 7, which does not exist, logs nothing.
TEST_F(ShiftReports, XReportPrintsAndChangesNothing) {
    printShiftReceipts();
    XReport(ctx, 1);
    EXPECT_TRUE(tape().contains("СУТОЧНЫЙ ОТЧЁТ БЕЗ ГАШЕНИЯ"));
    EXPECT_TRUE(logHas("Результат Z-отчёта - 0"));
    EXPECT_TRUE(logHas(doneLine()));
    EXPECT_TRUE(shiftOpen());
    EXPECT_EQ(reportRows(), 0);

    setShtrih("raise", "PrintReportWithoutCleaning");
    XReport(ctx, 1);
    EXPECT_EQ(log.lines().last(), "Не смогли закрыть смену, возможна смена закрыта. Штрих-М");

    const int lines = int(log.lines().size());
    XReport(ctx, 7);
    EXPECT_EQ(log.lines().size(), lines) << "no such registrar: nothing at all";
}

// An ATOL registrar (number 2) at 127.0.0.1 beside the default Shtrih-M one.
class AtolShiftReports : public ShiftReports {
protected:
    void SetUp() override {
        ShiftReports::SetUp();
        // The registrar is probed by ping before use, which needs ICMP echo.
        if (icmpEchoTtl("127.0.0.1") == 0) {
            GTEST_SKIP() << "this machine does not let the process send ICMP echo requests";
        }
        addAtolRegistrar();
    }

    // Reads a named driver constant as an int.
    int c(const char* name) const { return ctx.atol->constant(QString::fromLatin1(name)).toInt(); }

    // Opens the shift and sells through the driver, as a receipt on that registrar would.
    void sell(const std::vector<std::pair<const char*, std::pair<const char*, double>>>& sales) {
        // Each sale is one receipt of one item at quantity 1 with no tax, paid in a single payment
        // of the same sum. Any nonzero result stops the test with the driver's description.
        ASSERT_TRUE(Connect_Atol(ctx, 2));
        AtolDriver& d = *ctx.atol;
        d.openShift();
        for (const auto& [receiptType, payment] : sales) {
            d.setParam(c("LIBFPTR_PARAM_RECEIPT_TYPE"), c(receiptType));
            ASSERT_EQ(d.openReceipt(), 0) << d.errorDescription().toStdString();
            d.setParam(c("LIBFPTR_PARAM_COMMODITY_NAME"), QStringLiteral("Товар"));
            d.setParam(c("LIBFPTR_PARAM_QUANTITY"), 1.0);
            d.setParam(c("LIBFPTR_PARAM_PRICE"), payment.second);
            d.setParam(c("LIBFPTR_PARAM_TAX_TYPE"), c("LIBFPTR_TAX_NO"));
            ASSERT_EQ(d.registration(), 0) << d.errorDescription().toStdString();
            d.setParam(c("LIBFPTR_PARAM_PAYMENT_TYPE"), c(payment.first));
            d.setParam(c("LIBFPTR_PARAM_PAYMENT_SUM"), payment.second);
            ASSERT_EQ(d.payment(), 0) << d.errorDescription().toStdString();
            ASSERT_EQ(d.closeReceipt(), 0) << d.errorDescription().toStdString();
        }
        d.close();
    }
    QJsonObject atolStatus() const {
        // An empty object when the status cannot be read, so its fields read as 0 or false.
        return atol_emu::status(registrarsDir(), "127.0.0.1", 5555).value_or(QJsonObject());
    }
};

TEST_F(AtolShiftReports, ZReportRecordsPaymentSumsAndCountsByReceiptType) {
    // Cash 100, electronic 50,5 and a cash return of 20 become 1000000, 505000 and 200000 units.
    sell({{"LIBFPTR_RT_SELL", {"LIBFPTR_PT_CASH", 100}},
          {"LIBFPTR_RT_SELL", {"LIBFPTR_PT_ELECTRONICALLY", 50.5}},
          {"LIBFPTR_RT_SELL_RETURN", {"LIBFPTR_PT_CASH", 20}}});
    const int shift = atolStatus()["shiftNumber"].toInt();
    ZReport(ctx, 2);
    EXPECT_TRUE(logHas("Выполнен Z-отчёт. Атол - 15.03.2024 - 21:30:05"));
    EXPECT_FALSE(atolStatus()["shiftOpen"].toBool());
    ASSERT_EQ(reportRows(), 1);
    const QVariantMap row = lastReport();
    EXPECT_EQ(row["idPos"].toInt(), 2);
    EXPECT_EQ(row["NumSession"].toInt(), shift) << "as the registrar gives it";
    EXPECT_EQ(row["Summ_prih_nal"].toLongLong(), 1000000);
    EXPECT_EQ(row["Summ_prih_bn"].toLongLong(), 505000);
    EXPECT_EQ(row["Summ_vozv_prih_nal"].toLongLong(), 200000);
    EXPECT_EQ(row["Summ_rash_nal"].toLongLong(), 0);
    EXPECT_EQ(row["Kol_check_prih"].toInt(), 2);
    EXPECT_EQ(row["Kol_check_vozv_prih"].toInt(), 1);
    EXPECT_EQ(liveZEntries(), 0);

    // A closed shift: nothing printed, nothing recorded, nothing said beyond the probe and
    // that the registrar is the emulator.
    const int lines = int(log.lines().size());
    // Only two lines are added: the ping probe and the emulator notice.
    ZReport(ctx, 2);
    EXPECT_EQ(reportRows(), 1);
    ASSERT_EQ(log.lines().size(), lines + 2);
    EXPECT_TRUE(log.lines()[lines].startsWith("ping - "));
    EXPECT_EQ(log.lines().last(), "Касса № 2 - эмулятор, чек не фискальный");
}

// The fault hits the emulator's report command. raise leaves the shift open with no row, while
// raise-after closes it and writes one. In both cases the log says the Z failed and no entry stays
// live.
TEST_F(AtolShiftReports, AFailedCloseIsSettledByTheFiscalStorage) {
    struct Case {
        const char* fault;
        bool closed;
    };
    const Case cases[] = {
        {"raise", false},      // the link was lost before the device acted
        {"raise-after", true}, // the shift closed, then the link dropped
    };
    for (const Case& k : cases) {
        sell({{"LIBFPTR_RT_SELL", {"LIBFPTR_PT_CASH", 100}}});
        const int rows = reportRows();
        QString error;
        ASSERT_TRUE(
            atol_emu::setState(registrarsDir(), "127.0.0.1", 5555, k.fault, "report", &error))
            << error.toStdString();
        ZReport(ctx, 2);
        // Cleared before the checks, so the follow-up ZReport and the next case run without the
        // fault.
        ASSERT_TRUE(
            atol_emu::setState(registrarsDir(), "127.0.0.1", 5555, "clear-faults", "", &error));
        const QStringList lines = log.lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& line) {
            return line.startsWith("Касса № 2. Z-отчёт не выполнен - ");
        })) << k.fault;
        EXPECT_EQ(liveZEntries(), 0) << k.fault << ": settled at once";
        EXPECT_EQ(reportRows(), rows + (k.closed ? 1 : 0)) << k.fault;
        EXPECT_EQ(atolStatus()["shiftOpen"].toBool(), !k.closed) << k.fault;
        if (!k.closed) {
            ZReport(ctx, 2); // the next one closes it and records one row
            EXPECT_EQ(reportRows(), rows + 1) << k.fault;
        }
    }

    // No X report on this make.
    const int lines = int(log.lines().size());
    // XReport on registrar 2 adds no log line.
    XReport(ctx, 2);
    EXPECT_EQ(log.lines().size(), lines);
}

} // namespace
