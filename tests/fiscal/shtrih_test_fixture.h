/*
 * Test fixture around one emulated Shtrih-M driver. SetUp installs a hand-set clock, builds the
 * driver over a registrars folder inside a temporary directory and connects it, and TearDown
 * removes the clock. Each helper first writes the driver's properties, then calls one driver
 * method, so tests read results from p() afterwards. Helpers that only read state switch to the
 * system administrator's password, while item and close default to the cashier's. set and tape
 * reach the emulator's stored state directly rather than through the driver.
 */
#pragma once

#include "common/clock.h"
#include "common/money.h"
#include "fiscal/emulator/shtrih_admin.h"
#include "fiscal/emulator/shtrih_emulator.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

// One emulated Shtrih-M device (logical device 1 on COM port 1) in a fresh registrars folder,
// connected, with a hand-set clock.
class ShtrihEmulatorTest : public ::testing::Test {
protected:
    static constexpr int kSysAdmin = 30;
    static constexpr int kAdmin = 29;
    static constexpr int kCashier = 1;

    void SetUp() override {
        Clock::install(&m_clock);
        m_dir = m_data.filePath(QStringLiteral("registrars"));
        QString error;
        m_driver = makeEmulatedShtrihDriver(m_dir, &error);
        ASSERT_TRUE(m_driver) << error.toStdString();
        p().comNumber = 1;
        ASSERT_EQ(drv().Connect(), 0);
    }
    void TearDown() override { Clock::install(nullptr); }

    ShtrihDriver& drv() { return *m_driver; }
    ShtrihProperties& p() { return m_driver->props(); }

    static Money rub(qint64 whole) { return Money::fromWhole(whole); }

    // One item of `price` × 1 of receipt type `checkType`.
    int item(int checkType, Money price, int password = kCashier) {
        p().password = password;
        p().CheckType = checkType;
        p().Quantity = rub(1);
        p().Price = price;
        p().StringforPrinting = QStringLiteral("Товар");
        return drv().FNOperation();
    }
    int close(Money cash, Money card = Money(), int password = kCashier) {
        p().password = password;
        // Every payment slot is cleared first so sums from an earlier close do not carry over;
        // slot 0 takes cash and slot 3 card.
        p().Summ.fill(Money());
        p().Summ[0] = cash;
        p().Summ[3] = card;
        return drv().FNCloseCheckEx();
    }
    int receipt(int checkType, Money price, Money cash, Money card = Money()) {
        const int added = item(checkType, price);
        // A failed item skips the close: if item returns -1, receipt returns -1 and the receipt
        // stays open.
        return added != 0 ? added : close(cash, card);
    }
    int mode() {
        p().password = kSysAdmin;
        // ECRMode is returned even if the status call fails; the EXPECT only marks the test
        // failed.
        EXPECT_EQ(drv().GetECRStatus(), 0);
        return p().ECRMode;
    }
    int openShift() {
        p().password = kSysAdmin;
        return drv().OpenSession();
    }
    int zReport() {
        p().password = kSysAdmin;
        return drv().PrintReportWithCleaning();
    }
    Money cashReg(int reg) {
        p().password = kSysAdmin;
        p().RegisterNumber = reg;
        EXPECT_EQ(drv().GetCashReg(), 0);
        return p().ContentsOfCashRegister;
    }
    int operationReg(int reg) {
        p().password = kSysAdmin;
        p().RegisterNumber = reg;
        EXPECT_EQ(drv().GetOperationReg(), 0);
        return p().ContentsOfOperationRegister;
    }
    void set(const char* key, const QString& value, int ld = 1) {
        QString error;
        // A failed ASSERT here returns from set only, so the calling test carries on.
        ASSERT_TRUE(shtrih_emu::setState(m_dir, ld, QString::fromLatin1(key), value, &error))
            << error.toStdString();
    }
    QString tape(int ld = 1) { return shtrih_emu::tapeText(m_dir, ld); }

    ManualClock m_clock{QDateTime(QDate(2024, 3, 1), QTime(9, 0, 0))};
    TempDataDir m_data;
    QString m_dir;
    std::unique_ptr<ShtrihDriver> m_driver;
};
