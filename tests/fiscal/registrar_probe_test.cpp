/*
 * Checks readRegistrar, which asks a registrar for its mode, shift, FN expiry and paper state,
 * against the Shtrih and Atol emulators. Each test puts the emulator into a state with setShtrih
 * or setAtol, then reads through the fixture's read helper, which looks up the stored row by
 * number. Failures come back as reachable false with an error text, not as a log line, and a read
 * must leave the registrar's mode as it found it.
 */
#include "common/clock.h"
#include "fiscal/emulator/atol_admin.h"
#include "fiscal/registrar_connection.h"
#include "fiscal/registrar_probe.h"
#include "support/server_context_fixture.h"

namespace {

using Paper = RegistrarReading::Paper;

// Local ISO timestamp secs seconds before now, the form the emulators take for shift-opened-at.
QString isoAgo(qint64 secs) {
    return nowLocal().addSecs(-secs).toString(Qt::ISODate);
}

class RegistrarProbe : public ServerContextTest {
protected:
    RegistrarReading read(int num = 1) { return readRegistrar(ctx, *findPos(ctx.sql(), num)); }
};

// A closed shift reads as mode 4 with no shift age and zero receipts, and the read must neither
// open the shift nor log anything.
TEST_F(RegistrarProbe, AClosedShiftIsReportedAndLeftClosed) {
    const RegistrarReading r = read();
    EXPECT_TRUE(r.reachable) << r.error.toStdString();
    EXPECT_EQ(r.mode, 4);
    EXPECT_EQ(r.shiftOpen, false);
    EXPECT_EQ(r.receiptsInShift, 0);
    EXPECT_FALSE(r.shiftAgeSecs);
    EXPECT_EQ(r.fnExpiry.toString(Qt::ISODate), shtrihStatus().value("fnExpiry").toString());
    EXPECT_TRUE(r.fnExpiry.isValid());
    EXPECT_EQ(r.paper, Paper::Present);
    // Asking opened nothing and logged nothing.
    EXPECT_EQ(shtrihStatus().value("mode").toInt(), 4);
    EXPECT_TRUE(log.lines().isEmpty());
}

TEST_F(RegistrarProbe, AnOpenShiftGivesItsAgeAndReceiptsAndAnOpenDocumentStaysOpen) {
    openShift();
    // The shift was opened 23.5 hours ago; the age read back may drift by up to 5 seconds of run
    // time.
    setShtrih("shift-opened-at", isoAgo(23 * 3600 + 1800));
    RegistrarReading r = read();
    EXPECT_EQ(r.mode, 2);
    EXPECT_EQ(r.shiftOpen, true);
    EXPECT_EQ(r.shiftNumber, 1);
    ASSERT_TRUE(r.shiftAgeSecs);
    EXPECT_NEAR(double(*r.shiftAgeSecs), 23 * 3600 + 1800, 5);

    // An open document (mode 8) is reported and left open, unlike Connect_Shtrih, which cancels
    // it.
    setShtrih("mode", "8");
    r = read();
    EXPECT_EQ(r.mode, 8);
    EXPECT_EQ(shtrihStatus().value("mode").toInt(), 8);
}

TEST_F(RegistrarProbe, PaperStatesFollowTheSubMode) {
    const std::vector<std::pair<QStringList, Paper>> cases{
        {{"out"}, Paper::Out},
        {{"in"}, Paper::Present},
        {{"active-out"}, Paper::Out},
        {{"active-out", "in"}, Paper::WaitingContinue},
    };
    // The sub-mode is reset to 0 before each case so that no step carries over; paper that runs
    // out actively and is then loaded reads as WaitingContinue.
    for (const auto& [steps, paper] : cases) {
        setShtrih("submode", "0");
        for (const QString& step : steps) {
            setShtrih("paper", step);
        }
        EXPECT_EQ(read().paper, paper) << steps.join(", ").toStdString();
    }
}

// Each bad row gives its own text: no device on port 5 (mode -1), a non-serial connection, an
// unknown type_pos, and finally a correct row with no Shtrih driver registered.
TEST_F(RegistrarProbe, WhatCannotBeAskedSaysWhy) {
    updatePos([](PosRecord& p) { p.COM_port = 5; });
    RegistrarReading r = read();
    EXPECT_FALSE(r.reachable);
    EXPECT_TRUE(r.error.startsWith("Нет связи с ФР - ")) << r.error.toStdString();
    EXPECT_EQ(r.mode, -1);

    updatePos([](PosRecord& p) { p.type_connect = 3; });
    EXPECT_EQ(read().error, "Касса Штрих-М открывается только через COM-порт");

    updatePos([](PosRecord& p) { p.type_pos = 7; });
    EXPECT_EQ(read().error, "Неизвестный производитель кассы - 7");

    updatePos([](PosRecord& p) {
        p.type_pos = 1;
        p.type_connect = 1;
        p.COM_port = 1;
    });
    ctx.shtrih.reset();
    EXPECT_EQ(read().error, "Не зарегистрирован драйвер Штрих-М");
}

TEST_F(RegistrarProbe, AnAtolRegistrarGivesItsShiftAndPaper) {
    addAtolRegistrar();
    RegistrarReading r = read(2);
    EXPECT_TRUE(r.reachable) << r.error.toStdString();
    EXPECT_EQ(r.shiftOpen, false);

    // Opens a shift directly through the Atol driver, using the row's connection settings, and
    // closes the device again before reading.
    applyAtolConnectionSettings(*ctx.atol, *findPos(ctx.sql(), 2));
    ASSERT_EQ(ctx.atol->open(), 0);
    ASSERT_EQ(ctx.atol->operatorLogin(), 0);
    ASSERT_EQ(ctx.atol->openShift(), 0);
    ctx.atol->close();
    setAtol("shift-opened-at", isoAgo(3600));
    setAtol("paper", "out");
    r = read(2);
    EXPECT_EQ(r.shiftOpen, true);
    EXPECT_EQ(r.shiftNumber, 1);
    ASSERT_TRUE(r.shiftAgeSecs);
    EXPECT_NEAR(double(*r.shiftAgeSecs), 3600, 5);
    EXPECT_EQ(r.paper, Paper::Out);

    // Port 5556 has no device, so the read reports no connection.
    updatePos([](PosRecord& p) { p.IPPORT = 5556; }, 2);
    r = read(2);
    EXPECT_FALSE(r.reachable);
    EXPECT_TRUE(r.error.startsWith("Нет связи с ФР - ")) << r.error.toStdString();
}

} // namespace
