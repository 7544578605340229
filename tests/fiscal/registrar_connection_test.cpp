/*
 * Drives Connect_Shtrih, Read_params_Shtrih, connectRegistrarsAtStartup, synchronizeClocks,
 * selectRegistrarChecked and Connect_Atol against the emulated registrars of ServerContextTest.
 * Each function is judged by its return value, its log lines, the stored registrar row and the
 * emulator's status. Each test first shapes the row with updatePos or savePos and the emulator
 * with setShtrih, openShift or direct driver calls, then calls the function under test. Several
 * tests call twice in a row, because a call that mends a state must leave the registrar ready for
 * the next call. The Atol tests skip where the process cannot send ICMP echo requests, since
 * Connect_Atol logs a ping before it opens the device.
 */
#include "common/icmp_echo.h"
#include "fiscal/clock_sync.h"
#include "fiscal/emulator/atol_admin.h"
#include "fiscal/error_text.h"
#include "fiscal/registrar_connection.h"
#include "support/server_context_fixture.h"

#include <QJsonObject>

namespace {

using RegistrarConnection = ServerContextTest;

// Connection types 2 and 3 are refused for a Shtrih registrar, and number 99 has no row at all;
// none of these three refusals may write a log line.
TEST_F(RegistrarConnection, OnlySerialConnectionsOpenAShtrihRegistrar) {
    for (int type : {2, 3}) {
        updatePos([type](PosRecord& p) { p.type_connect = type; });
        EXPECT_FALSE(Connect_Shtrih(ctx, 1)) << "type_connect " << type;
    }
    EXPECT_FALSE(Connect_Shtrih(ctx, 99));
    EXPECT_TRUE(log.lines().isEmpty()) << "no line for a missing row or another connection";
}

// A stored password of 0 is replaced by 30 before it reaches the driver, while any other value,
// such as 5, is sent as stored; the shift is opened first so that nothing else keeps the call from
// succeeding.
TEST_F(RegistrarConnection, PasswordZeroMeansTheAdministratorPassword) {
    openShift();
    struct Case {
        int stored;
        int sent;
    };
    for (const Case c : {Case{0, 30}, Case{5, 5}}) {
        updatePos([&](PosRecord& p) { p.password = c.stored; });
        EXPECT_TRUE(Connect_Shtrih(ctx, 1)) << c.stored;
        EXPECT_EQ(ctx.shtrih->props().password, c.sent) << c.stored;
    }
}

// Connecting to a closed shift opens it and judges readiness by the mode read after the opening
// (2), so the closed-shift line is never logged; the second call finds the shift open and logs no
// second opening.
TEST_F(RegistrarConnection, ClosedShiftIsOpenedAndReadyAtOnceMended) {
    ASSERT_FALSE(shtrihStatus()["shiftOpen"].toBool());
    EXPECT_TRUE(Connect_Shtrih(ctx, 1)) << "judged by the mode after the shift was opened";
    EXPECT_TRUE(logHas("Смена была закрыта. Открываем смену"));
    EXPECT_TRUE(shtrihStatus()["shiftOpen"].toBool());
    EXPECT_EQ(ctx.shtrih->props().ECRMode, 2);
    EXPECT_TRUE(Connect_Shtrih(ctx, 1));
    EXPECT_EQ(logCount("Смена была закрыта. Открываем смену"), 1);
    EXPECT_FALSE(logHas("Касса № 1. В режиме -\"Закрытая смена\""));
}

TEST_F(RegistrarConnection, OpenDocumentIsCancelledAndTheNextCallIsReady) {
    openShift();
    auto& p = ctx.shtrih->props();
    // Leaves a receipt open on the registrar: one sale line goes through FNOperation and the
    // driver disconnects without closing it, so the emulator stays in mode 8.
    ASSERT_EQ(ctx.shtrih->Connect(), 0);
    p.password = 30;
    p.StringforPrinting = "left over";
    p.Quantity = Money::fromWhole(1);
    p.Price = Money::fromWhole(10);
    p.CheckType = 0;
    ASSERT_EQ(ctx.shtrih->FNOperation(), 0);
    ctx.shtrih->Disconnect();
    ASSERT_EQ(shtrihStatus()["mode"].toInt(), 8);

    // The first call only cancels the open document and reports not ready; the next call then
    // finds the registrar ready.
    EXPECT_FALSE(Connect_Shtrih(ctx, 1));
    EXPECT_TRUE(logHas("Касса № 1. В режиме -\"Открытый документ\""));
    EXPECT_NE(shtrihStatus()["mode"].toInt(), 8);
    EXPECT_TRUE(Connect_Shtrih(ctx, 1));
}

// Each mode is forced on an open shift and must make the call fail with its text quoted in the
// log; mode 12 logs an empty text between the quotes.
TEST_F(RegistrarConnection, ModesThatAreNotReadyAreLoggedWithTheirText) {
    openShift();
    const std::pair<int, const char*> cases[] = {
        {3, "Открытая смена, 24 часа кончились"},
        {6, "Ожидание подтверждения ввода даты"},
        {9, "Режим разрешения технологического обнуления"},
        {10, "Тестовый прогон"},
        {12, ""},
    };
    for (const auto& [mode, text] : cases) {
        setShtrih("mode", QString::number(mode));
        EXPECT_FALSE(Connect_Shtrih(ctx, 1)) << mode;
        EXPECT_TRUE(logHas("Касса № 1. В режиме -\"" + QString::fromUtf8(text) + "\"")) << mode;
    }
}

// Paper that runs out passively cannot be cleared by ContinuePrint, so the wait gives up with a
// line starting with the unfinished-print text, whatever detail follows it.
TEST_F(RegistrarConnection, PrintWorkThatNeverClearsEndsTheWaitWithALine) {
    openShift();
    setShtrih("paper", "out"); // passive paper-out: ContinuePrint cannot clear it
    EXPECT_FALSE(Connect_Shtrih(ctx, 1));
    const QStringList lines = log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& l) {
        return l.startsWith("Касса № 1. ФР не завершил печать документа");
    }));

    // With sub-mode 3 the registrar waits for ContinuePrint, and sending it lets the same call
    // succeed.
    setShtrih("submode", "3"); // paper loaded after running out: waiting for ContinuePrint
    EXPECT_TRUE(Connect_Shtrih(ctx, 1)) << "ContinuePrint finishes the held work";
}

// Port 7 has no emulated device, so the first log line is the no-connection line followed by
// whatever the driver reported.
TEST_F(RegistrarConnection, NoDeviceOnThePortIsNotReady) {
    updatePos([](PosRecord& p) { p.COM_port = 7; });
    EXPECT_FALSE(Connect_Shtrih(ctx, 1));
    EXPECT_TRUE(log.lines().value(0).startsWith("Касса № 1. Нет связи с ФР - "));
}

TEST_F(RegistrarConnection, ReadParamsFillsTheRegistrarRow) {
    struct Case {
        const char* charWidth;
        int expectedWidth;
    };
    // The expected receipt width is 48 for a character width of 12 and 576 for a width of 0, so a
    // zero width must not end up as a divisor.
    for (const Case c : {Case{"12", 48}, Case{"0", 576}}) {
        setShtrih("char-width", c.charWidth);
        Connect_Shtrih(ctx, 1);
        Read_params_Shtrih(ctx, 1);
        // The other fields come from the registrar itself, so only non-zero, non-empty and valid
        // values are required of them.
        const PosRecord pos = *findPos(ctx.sql(), 1);
        EXPECT_EQ(pos.width_check, c.expectedWidth) << c.charWidth;
        EXPECT_EQ(pos.NaimLogical, "Штрих-М");
        EXPECT_NE(pos.INN, 0);
        EXPECT_NE(pos.NumProizv, 0);
        EXPECT_NE(pos.FN, 0);
        EXPECT_FALSE(pos.Naim_Org.isEmpty());
        EXPECT_TRUE(pos.FNDATE.isValid());
        EXPECT_FALSE(pos.noCheck);
    }
}

TEST_F(RegistrarConnection, AnUnreachableRegistrarKeepsItsRowAtStartUp) {
    // Registrar 2 is set up for a port with no device: what the driver holds from registrar 1
    // must never end up in its row.
    PosRecord second;
    second.num = 2;
    second.NaimLogical = "Вторая";
    second.type_pos = 1;
    second.type_connect = 1;
    second.COM_port = 7;
    second.INN = 111;
    second.NumProizv = 222;
    second.width_check = 32;
    ASSERT_TRUE(savePos(ctx.sql(), second));

    // Registrar 1 must be read, while registrar 2 keeps every stored field and its FN stays 0,
    // showing that nothing left in the shared driver reached row 2.
    connectRegistrarsAtStartup(ctx);
    const PosRecord first = *findPos(ctx.sql(), 1);
    EXPECT_NE(first.NumProizv, 0) << "registrar 1 was read";
    const PosRecord after = *findPos(ctx.sql(), 2);
    EXPECT_EQ(after.NaimLogical, "Вторая");
    EXPECT_EQ(after.INN, 111);
    EXPECT_EQ(after.NumProizv, 222);
    EXPECT_EQ(after.width_check, 32);
    EXPECT_EQ(after.FN, 0);
    EXPECT_TRUE(logHas("Касса № 2. Параметры не прочитаны: нет связи с ФР"));
}

TEST_F(RegistrarConnection, ClockSyncReadsNoModeWithoutAnAnswer) {
    // The driver still holds registrar 1's closed-shift mode when registrar 2 does not answer.
    PosRecord second = *findPos(ctx.sql(), 1);
    // A copy of row 1 moved to port 7 becomes registrar 2, which has no device behind it.
    second.num = 2;
    second.COM_port = 7;
    ASSERT_TRUE(savePos(ctx.sql(), second));
    // type_pos 0 on row 1 keeps it out of the synchronisation.
    updatePos([](PosRecord& p) { p.type_pos = 0; }); // only registrar 2 is synchronised
    auto& p = ctx.shtrih->props();
    // Connecting the driver to port 1 beforehand leaves it holding mode 4 from registrar 1.
    p.comNumber = 1;
    ASSERT_EQ(ctx.shtrih->Connect(), 0);
    ASSERT_EQ(p.ECRMode, 4);
    synchronizeClocks(ctx);
    EXPECT_TRUE(logHas("Синхронизация даты и времени у устройством ID 2 - невозможно."));
    EXPECT_FALSE(logHas("Синхронизировали дату и время с устройством ID 2"));
    // The last line reports no connection with code -1 instead of a mode taken from registrar 1.
    EXPECT_TRUE(log.lines().last().startsWith("Статус устройства ID 2. Нет связи с ФР - -1"));
}

// Code 0 has its own text, while code 1 maps to an empty one.
TEST_F(RegistrarConnection, ErrorTexts) {
    EXPECT_EQ(Error_text(0), "Ошибок нет");
    EXPECT_EQ(Error_text(1), "");
    EXPECT_EQ(Error_text(69), QString::fromUtf8("C\xd1\x83\xd0\xbc\xd0\xbc\xd0\xb0") +
                                  " всех типов оплаты меньше итога чека");
    // The first character is pinned as the Latin letter C by its code point.
    EXPECT_EQ(Error_text(69).at(0).unicode(), u'C');
    EXPECT_EQ(Error_text(79), "Неверный пароль кассира.Синхронизируйте кассиров с ФР.");
    EXPECT_EQ(Error_text(142), "Нулевой итог чека");
}

// Selecting registrar 1 logs the current-registrar line, puts the administrator password 30 into
// the driver and leaves it answering GetECRStatus with 0.
TEST_F(RegistrarConnection, SelectionMakesTheLogicalDeviceCurrent) {
    const auto pos = findPos(ctx.sql(), 1);
    ASSERT_TRUE(pos);
    QString error;
    EXPECT_TRUE(selectRegistrarChecked(ctx, *pos, &error)) << error.toStdString();
    EXPECT_TRUE(logHas("Установили кассу текущей - Штрих-М"));
    EXPECT_EQ(ctx.shtrih->props().password, 30);
    EXPECT_EQ(ctx.shtrih->GetECRStatus(), 0);
}

// With an open shift, the one-hour clock offset stays as set; the sync logs that it cannot
// proceed, and the status line gives code 2 with the emulator's own mode description.
TEST_F(RegistrarConnection, ClockSyncWithAnOpenShiftSetsNothing) {
    openShift();
    setShtrih("clock-offset", "3600");
    synchronizeClocks(ctx);
    EXPECT_TRUE(logHas("Синхронизация даты и времени у устройством ID 1 - невозможно."));
    EXPECT_TRUE(
        logHas("Статус устройства ID 1. Код: 2 " + shtrihStatus()["modeDescription"].toString()));
    EXPECT_EQ(shtrihStatus()["clockOffset"].toInt(), 3600);
}

// Mode 6 waits for the date to be confirmed; the sync confirms it, so the emulator leaves mode 6.
TEST_F(RegistrarConnection, ClockSyncConfirmsAWaitingDate) {
    openShift();
    setShtrih("mode", "6");
    synchronizeClocks(ctx);
    EXPECT_TRUE(logHas("Синхронизировали дату и время с устройством ID 1"));
    EXPECT_NE(shtrihStatus()["mode"].toInt(), 6);
}

} // namespace

namespace {

class AtolConnection : public ServerContextTest {
protected:
    void SetUp() override {
        ServerContextTest::SetUp();
        if (icmpEchoTtl("127.0.0.1") == 0) {
            GTEST_SKIP() << "this machine does not let the process send ICMP echo requests";
        }
        QString error;
        ASSERT_TRUE(atol_emu::addDevice(registrarsDir(), "127.0.0.1", 5555, &error))
            << error.toStdString();
        PosRecord atol;
        atol.num = 2;
        atol.NaimLogical = "Атол";
        atol.type_pos = 2;
        atol.type_connect = 3;
        // The address is stored with surrounding spaces, and the device still opens in the next
        // test, so the spaces must not reach the connection.
        atol.IPADDRESS = " 127.0.0.1 ";
        atol.IPPORT = 5555;
        ASSERT_TRUE(savePos(ctx.sql(), atol));
    }
};

TEST_F(AtolConnection, OpensTheDeviceAtItsAddressAndLogsTheProbe) {
    std::vector<QString> balloons;
    ctx.notify = [&](const QString& text) { balloons.push_back(text); };
    ASSERT_TRUE(Connect_Atol(ctx, 2));
    EXPECT_TRUE(ctx.atol->isOpened());
    const QStringList lines = log.lines();
    ASSERT_FALSE(lines.isEmpty());
    // The first log line is the ping result and never "ping - 0", and the notify callback receives
    // exactly that line and nothing else.
    EXPECT_TRUE(lines[0].startsWith("ping - ")) << lines[0].toStdString();
    EXPECT_NE(lines[0], "ping - 0");
    EXPECT_EQ(balloons, std::vector<QString>{lines[0]});
    ctx.atol->close();
}

// Port 5556 answers ping at the same address but has no device, so the open fails with the
// no-connection line; connection type 1 and the missing row 42 are refused as well.
TEST_F(AtolConnection, NoDeviceBehindAnAnsweringAddressOrAnotherConnectionIsNotOpen) {
    updatePos([](PosRecord& p) { p.IPPORT = 5556; }, 2);
    EXPECT_FALSE(Connect_Atol(ctx, 2));
    EXPECT_TRUE(log.lines().last().startsWith("Касса № 2. Нет связи с ФР - "));
    updatePos([](PosRecord& p) { p.type_connect = 1; }, 2);
    EXPECT_FALSE(Connect_Atol(ctx, 2));
    EXPECT_FALSE(Connect_Atol(ctx, 42));
}

} // namespace
