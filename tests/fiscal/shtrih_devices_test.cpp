/*
 * Exercises the emulated Shtrih driver through the ShtrihEmulatorTest fixture: property and method
 * lookup by name, logical devices added to the data folder, table reads and writes, identity and
 * font queries, and the tool's status and setState calls. Each test makes calls through drv() and
 * reads or fills the property block those calls use through p(). It changes device state from
 * outside the driver with set() or the shtrih_emu functions. The last test builds a driver on its
 * own to check how the factory fails.
 */
#include "fiscal/shtrih_test_fixture.h"

#include <QFile>
#include <QJsonArray>

namespace {

// Property and method names match in any letter case, so SUMM1 reaches Summ[0] and summ16 reaches
// Summ[15]. A bare integer put into a Money property counts as whole units, so 7 reads back as
// Money::fromWhole(7).
TEST_F(ShtrihEmulatorTest, NamesReachPropertiesAndMethodsInAnyCase) {
    EXPECT_TRUE(drv().setProperty(u"SUMM1", QVariant::fromValue(Money::fromUnits(12345))));
    EXPECT_EQ(p().Summ[0], Money::fromUnits(12345));
    EXPECT_TRUE(drv().setProperty(u"summ16", 7));
    EXPECT_EQ(p().Summ[15], Money::fromWhole(7));
    // A string price is parsed with a comma as the decimal mark: "12,5" becomes 125000 units,
    // which is 12.5 at 10000 units per whole. The dotted "12.5" is refused further down.
    EXPECT_TRUE(drv().setProperty(u"price", QStringLiteral("12,5")));
    EXPECT_EQ(p().Price, Money::fromUnits(125000));
    EXPECT_TRUE(drv().setProperty(u"tablenumber", 18));
    EXPECT_EQ(p().TableNumber, 18);
    EXPECT_TRUE(drv().setProperty(u"fonttype", 2));
    EXPECT_EQ(p().FontType, 2);
    EXPECT_TRUE(drv().setProperty(u"StringForPrinting", QStringLiteral("текст")));
    EXPECT_EQ(p().StringforPrinting, QStringLiteral("текст"));
    EXPECT_EQ(drv().property(u"Summ16").value<Money>(), Money::fromWhole(7));

    // Unknown names fail without touching anything: setProperty returns false and property gives
    // an invalid QVariant.
    EXPECT_FALSE(drv().setProperty(u"NoSuchProperty", 1));
    EXPECT_FALSE(drv().property(u"NoSuchProperty").isValid());
    EXPECT_FALSE(drv().setProperty(u"Price", QStringLiteral("12.5"))) << "not a number here";

    // call returns false only when the method name is unknown, and the method's own result lands
    // in result; the -100 start shows whether it was written. A fresh device reports mode 4 and
    // result 0.
    int result = -100;
    EXPECT_TRUE(drv().setProperty(u"password", 30));
    ASSERT_TRUE(drv().call(u"getecrstatus", &result));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(drv().property(u"ECRMODE").toInt(), 4);
    EXPECT_EQ(drv().property(u"ResultCode").toInt(), 0);
    // After Disconnect the call itself still succeeds, but GetECRStatus now yields -1 because no
    // device is connected.
    ASSERT_TRUE(drv().call(u"Disconnect", &result));
    ASSERT_TRUE(drv().call(u"GetECRStatus", &result));
    EXPECT_EQ(result, -1) << "disconnect drops the device";
    EXPECT_FALSE(drv().call(u"NoSuchMethod", &result));
}

// addDevice refuses a port or a number that is already taken, so port 3 and number 2 now belong to
// the new device, alongside device 1.
TEST_F(ShtrihEmulatorTest, LogicalDevicesAreReachedByNumberOrPort) {
    QString error;
    ASSERT_TRUE(shtrih_emu::addDevice(m_dir, 2, QStringLiteral("Касса зала"), 3, &error))
        << error.toStdString();
    EXPECT_FALSE(shtrih_emu::addDevice(m_dir, 3, QString(), 3, &error)) << "port in use";
    EXPECT_FALSE(shtrih_emu::addDevice(m_dir, 2, QString(), 4, &error)) << "number in use";

    // The count includes the default device 1, hence 2.
    ASSERT_EQ(drv().GetCountLD(), 0);
    EXPECT_EQ(p().LDCount, 2);

    // Selecting device 2 loads its name. GetActiveLD then writes the current number back into
    // LDNumber, overwriting the 0 set just before it.
    p().LDNumber = 2;
    ASSERT_EQ(drv().SetActiveLD(), 0);
    EXPECT_EQ(p().LDName, QStringLiteral("Касса зала"));
    p().LDNumber = 0;
    ASSERT_EQ(drv().GetActiveLD(), 0);
    EXPECT_EQ(p().LDNumber, 2);
    // The receipt goes to the selected device, so only device 2's tape gets text.
    ASSERT_EQ(receipt(0, rub(1), rub(1)), 0);
    EXPECT_TRUE(tape(1).isEmpty());
    EXPECT_FALSE(tape(2).isEmpty());

    // GetParamLD reads another device's settings without selecting it: device 1 sits on port 1
    // under its default name.
    p().LDNumber = 1;
    ASSERT_EQ(drv().GetParamLD(), 0);
    EXPECT_EQ(p().comNumber, 1);
    EXPECT_EQ(p().LDName, QStringLiteral("Штрих-М 1"));

    // Selecting a device that does not exist returns -1 and also drops the previous selection, so
    // the next status call finds nothing current.
    p().LDNumber = 7;
    EXPECT_EQ(drv().SetActiveLD(), -1);
    p().password = kSysAdmin;
    EXPECT_EQ(drv().GetECRStatus(), -1) << "a failed selection leaves no device current";

    // Connect picks the device by comNumber. No device uses port 5, while port 3 selects device 2;
    // the receipt above opened a shift there, hence mode 2.
    p().comNumber = 5;
    EXPECT_EQ(drv().Connect(), -1);
    p().comNumber = 3;
    ASSERT_EQ(drv().Connect(), 0);
    EXPECT_EQ(p().ECRMode, 2) << "Connect reports the status of device 2";
    ASSERT_EQ(drv().GetActiveLD(), 0);
    EXPECT_EQ(p().LDNumber, 2);
}

// Each case names a table, row and field, says whether the field holds text, and gives its value
// as text; integer values are compared through QString::number.
TEST_F(ShtrihEmulatorTest, TablesHoldOperatorsSettingsAndFiscalData) {
    struct Case {
        int table, row, field;
        bool text;
        QString value;
    };
    const Case cases[] = {
        {2, 1, 2, true, QStringLiteral("КАССИР 1")},
        {2, 28, 1, false, QStringLiteral("28")},
        {2, 29, 2, true, QStringLiteral("АДМИНИСТРАТОР")},
        {2, 30, 2, true, QStringLiteral("СИСТ. АДМИН.")},
        {17, 1, 7, false, QStringLiteral("0")},
        {18, 1, 4, true, QStringLiteral("9999078900010001")},
        {18, 1, 5, false, QStringLiteral("1")},
        {6, 1, 2, true, QStringLiteral("НДС 20%")},
    };
    for (const Case& c : cases) {
        const std::string name =
            QStringLiteral("%1.%2.%3").arg(c.table).arg(c.row).arg(c.field).toStdString();
        p().password = kSysAdmin;
        p().TableNumber = c.table;
        p().RowNumber = c.row;
        p().FieldNumber = c.field;
        // GetFieldStruct reports the field type before ReadTable fills ValueOfFieldString for text
        // fields or ValueOfFieldInteger for numbers.
        ASSERT_EQ(drv().GetFieldStruct(), 0) << name;
        EXPECT_EQ(p().FieldType, c.text ? 1 : 0) << name;
        ASSERT_EQ(drv().ReadTable(), 0) << name;
        EXPECT_EQ(c.text ? p().ValueOfFieldString : QString::number(p().ValueOfFieldInteger),
                  c.value)
            << name;
    }

    // Table 2 has 30 rows, so row 31 gives 51. A negative value written to an integer field of
    // table 2 also gives 51.
    p().TableNumber = 2;
    p().RowNumber = 31;
    EXPECT_EQ(drv().ReadTable(), 51) << "30 rows";
    p().RowNumber = 3;
    p().FieldNumber = 1;
    p().ValueOfFieldInteger = -1;
    EXPECT_EQ(drv().WriteTable(), 51);
    // A text longer than the field is stored cut to its first 21 characters rather than refused.
    p().FieldNumber = 2;
    p().ValueOfFieldString = QStringLiteral("Иванова Мария Петровна-Сидорова");
    ASSERT_EQ(drv().WriteTable(), 0);
    ASSERT_EQ(drv().ReadTable(), 0);
    EXPECT_EQ(p().ValueOfFieldString, QStringLiteral("Иванова Мария Петровн")) << "cut to 21";

    // Writes reach the stored state: status lists the first row of table 17 with fields keyed by
    // number and name, and field 7 now reads 1.
    p().TableNumber = 17;
    p().RowNumber = 1;
    p().FieldNumber = 7;
    p().ValueOfFieldInteger = 1;
    ASSERT_EQ(drv().WriteTable(), 0);
    const std::optional<QJsonObject> state = shtrih_emu::status(m_dir, 1);
    ASSERT_TRUE(state);
    const QJsonObject row17 = state->value("tables")
                                  .toObject()
                                  .value("17")
                                  .toObject()
                                  .value("rows")
                                  .toArray()
                                  .at(0)
                                  .toObject();
    EXPECT_EQ(row17.value(QStringLiteral("7 Не печатать документ")).toInt(), 1);
}

// GetECRStatus fills the INN and serial number, and FNGetExpirationTime puts the storage's expiry
// into Date.
TEST_F(ShtrihEmulatorTest, IdentityFontsAndExpiryForTheRegistrarRecord) {
    p().password = kSysAdmin;
    ASSERT_EQ(drv().GetECRStatus(), 0);
    EXPECT_EQ(p().INN, QStringLiteral("7701230001"));
    EXPECT_EQ(p().SerialNumber, QStringLiteral("0012340001"));
    ASSERT_EQ(drv().FNGetExpirationTime(), 0);
    EXPECT_EQ(p().Date, QDate(2025, 3, 1));

    // Font 1 measures 576 dots of print width with 12-dot characters. The tool's char-width and
    // print-width keys replace both values, zero included, and font 9 is refused with 51.
    p().FontType = 1;
    ASSERT_EQ(drv().GetFontMetrics(), 0);
    EXPECT_EQ(p().PrintWidth, 576);
    EXPECT_EQ(p().CharWidth, 12);
    set("char-width", QStringLiteral("0"));
    set("print-width", QStringLiteral("384"));
    ASSERT_EQ(drv().GetFontMetrics(), 0);
    EXPECT_EQ(p().PrintWidth, 384);
    EXPECT_EQ(p().CharWidth, 0);
    p().FontType = 9;
    EXPECT_EQ(drv().GetFontMetrics(), 51);

    set("serial", QStringLiteral("777"));
    set("inn", QStringLiteral("500100732259"));
    // A serial and an INN set by the tool show on the next status query.
    ASSERT_EQ(drv().GetECRStatus(), 0);
    EXPECT_EQ(p().SerialNumber, QStringLiteral("777"));
    EXPECT_EQ(p().INN, QStringLiteral("500100732259"));
}

// One paid receipt of 25 opens shift 1 and becomes receipt 1. Status reports money as text: 25 in
// the drawer and 25 in register 193, the cash register of sale receipts. A device number that does
// not exist gives no status.
TEST_F(ShtrihEmulatorTest, AdminStatusAndStateChanges) {
    ASSERT_EQ(receipt(0, rub(25), rub(30)), 0);
    std::optional<QJsonObject> state = shtrih_emu::status(m_dir, 1);
    ASSERT_TRUE(state);
    EXPECT_EQ(state->value("mode").toInt(), 2);
    EXPECT_EQ(state->value("shiftNumber").toInt(), 1);
    EXPECT_TRUE(state->value("shiftOpen").toBool());
    EXPECT_EQ(state->value("receiptNumber").toInt(), 1);
    EXPECT_EQ(state->value("cashInDrawer").toString(), QStringLiteral("25"));
    EXPECT_EQ(state->value("cashRegisters").toObject().value("193").toString(),
              QStringLiteral("25"));
    EXPECT_EQ(state->value("paper").toString(), QStringLiteral("in"));
    EXPECT_FALSE(shtrih_emu::status(m_dir, 9));

    // The shift opened more than 24 hours ago shows as run out; the device agrees.
    set("shift-opened-at", QStringLiteral("2024-02-28T08:00:00"));
    EXPECT_EQ(shtrih_emu::status(m_dir, 1)->value("mode").toInt(), 3);
    EXPECT_EQ(mode(), 3);
    set("mode", QStringLiteral("2"));
    // A mode written by the tool is what the next status query reports, and the system
    // administrator can cancel in mode 8 even though no driver call opened a document.
    EXPECT_EQ(mode(), 2);
    set("mode", QStringLiteral("8"));
    EXPECT_EQ(mode(), 8);
    p().password = kSysAdmin;
    EXPECT_EQ(drv().SysAdminCancelCheck(), 0) << "a document put there by the tool cancels";
    set("clock", QStringLiteral("2024-03-10T12:00:00"));
    // The clock key moves the device's date, which the next status query shows; clear-tape empties
    // the tape file.
    mode();
    EXPECT_EQ(p().ECRDate, QDate(2024, 3, 10));
    set("table", QStringLiteral("2.1.2=Петров"));
    set("clear-tape", QString());
    EXPECT_TRUE(tape().isEmpty());

    // Each bad key or value is refused with a non-empty error: mode 16, an unknown paper state,
    // table 99, text in an integer field, an unknown key and a clock that cannot be parsed.
    QString error;
    for (const auto& [key, value] : {std::pair{"mode", "16"},
                                     {"paper", "maybe"},
                                     {"table", "99.1.1=1"},
                                     {"table", "2.1.1=abc"},
                                     {"no-such-key", "1"},
                                     {"clock", "yesterday"}}) {
        EXPECT_FALSE(shtrih_emu::setState(m_dir, 1, QString::fromLatin1(key),
                                          QString::fromLatin1(value), &error))
            << key << "=" << value;
        EXPECT_FALSE(error.isEmpty()) << key;
    }
    EXPECT_FALSE(
        shtrih_emu::setState(m_dir, 9, QStringLiteral("mode"), QStringLiteral("4"), &error));

    // listDevices reports only the default device, on port 1, since this test added none.
    const QJsonArray devices = shtrih_emu::listDevices(m_dir);
    ASSERT_EQ(devices.size(), 1);
    EXPECT_EQ(devices.at(0).toObject().value("comPort").toInt(), 1);
}

// A plain file named registrars sits where the folder should be created, so the factory returns no
// driver and sets the error.
TEST(ShtrihEmulatorFactory, FailsWhenTheFolderCannotBeCreated) {
    TempDataDir data;
    QFile blocker(data.filePath(QStringLiteral("registrars")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString error;
    EXPECT_FALSE(makeEmulatedShtrihDriver(data.filePath(QStringLiteral("registrars")), &error));
    EXPECT_FALSE(error.isEmpty());
}

} // namespace
