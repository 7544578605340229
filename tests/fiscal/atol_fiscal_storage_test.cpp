#include "fiscal/atol_fiscal_storage.h"
#include "fiscal/emulator/atol_admin.h"
#include "fiscal/journal_resolution.h"
#include "fiscal/registrar_connection.h"
#include "support/server_context_fixture.h"

namespace {

// An ATOL registrar (number 2) beside the default one, asked through its fiscal storage.
class AtolFiscalStorageTest : public ServerContextTest {
protected:
    // The base set-up must run first, so the ATOL registrar is added to the context it prepared.
    void SetUp() override {
        ServerContextTest::SetUp();
        addAtolRegistrar();
    }
    // Looks up a driver constant by its name and returns it as an int, used both for parameter ids
    // and for their values.
    int c(const char* name) const { return ctx.atol->constant(QString::fromLatin1(name)).toInt(); }
    // One sale of one item at `price` (cash), through the driver as a print path makes it;
    // closed or left open.
    void sell(double price, bool close = true) {
        AtolDriver& d = *ctx.atol;
        QString error;
        // An ASSERT in a void helper only returns from the helper, so the calling test goes on
        // after a failed sale and fails at its later checks.
        ASSERT_TRUE(reachAtolQuietly(d, *findPos(ctx.sql(), 2), &error)) << error.toStdString();
        ASSERT_EQ(d.operatorLogin(), 0);
        // The shift state is queried first so that repeated sales in one test open a shift only
        // once; each opening is itself a fiscal document, which is why the first sale leaves the
        // document count at 2.
        d.setParam(c("LIBFPTR_PARAM_DATA_TYPE"), c("LIBFPTR_DT_SHIFT_STATE"));
        ASSERT_EQ(d.queryData(), 0);
        if (d.getParamInt(c("LIBFPTR_PARAM_SHIFT_STATE")) != c("LIBFPTR_SS_OPENED")) {
            ASSERT_EQ(d.operatorLogin(), 0);
            ASSERT_EQ(d.openShift(), 0);
        }
        // A login comes before each step that prints, just as before the query and the shift
        // opening.
        ASSERT_EQ(d.operatorLogin(), 0);
        d.setParam(c("LIBFPTR_PARAM_RECEIPT_TYPE"), c("LIBFPTR_RT_SELL"));
        ASSERT_EQ(d.openReceipt(), 0);
        d.setParam(c("LIBFPTR_PARAM_COMMODITY_NAME"), "Товар");
        d.setParam(c("LIBFPTR_PARAM_QUANTITY"), 1.0);
        d.setParam(c("LIBFPTR_PARAM_PRICE"), price);
        d.setParam(c("LIBFPTR_PARAM_TAX_TYPE"), c("LIBFPTR_TAX_VAT20"));
        ASSERT_EQ(d.registration(), 0);
        d.setParam(c("LIBFPTR_PARAM_PAYMENT_TYPE"), c("LIBFPTR_PT_CASH"));
        // The payment equals the price, so the receipt is paid in full with no change.
        d.setParam(c("LIBFPTR_PARAM_PAYMENT_SUM"), price);
        ASSERT_EQ(d.payment(), 0);
        // With close false the paid receipt is cancelled, so no receipt is signed and resolution
        // must find nothing.
        if (close) {
            ASSERT_EQ(d.closeReceipt(), 0);
        } else {
            ASSERT_EQ(d.cancelReceipt(), 0);
        }
        // Releases the device so the storage opened later by resolve can connect on its own.
        d.close();
    }
    QJsonObject atolStatus() const {
        // A missing status gives an empty object, so the fields read from it come out empty or
        // zero.
        return atol_emu::status(registrarsDir(), "127.0.0.1", 5555).value_or(QJsonObject());
    }
    void setAtol(const QString& key, const QString& value = {}) {
        QString error;
        ASSERT_TRUE(atol_emu::setState(registrarsDir(), "127.0.0.1", 5555, key, value, &error))
            << error.toStdString();
    }
    // Each call numbers a fresh key (k1, k2, ...) and snapshots the device's serial and last
    // document, so resolution looks only at documents signed after this point.
    journal::Entry entry(Money total) {
        journal::Entry e;
        e.kind = "test_kind";
        e.key = "k" + QString::number(++m_keys);
        e.registrar = 2;
        e.make = 2;
        e.fiscalStorage = atolStatus()["fnSerial"].toString();
        e.lastDocument = atolStatus()["documentNumber"].toInt();
        e.documentKind = journal::document::kReceipt;
        e.operationType = 1;
        e.total = total;
        return e;
    }
    // On a failed open the failure is recorded without stopping the test, and a default Resolution
    // is returned.
    Resolution resolve(const journal::Entry& e) {
        QString error;
        auto storage = openFiscalStorage(ctx, 2, &error);
        EXPECT_TRUE(storage) << error.toStdString();
        return storage ? resolveJournalEntry(e, *storage) : Resolution{};
    }
    int m_keys = 0;
};

TEST_F(AtolFiscalStorageTest, StatusAndLookupGiveTheStoragesOwnRecord) {
    sell(45.5);
    QString error;
    auto storage = openFiscalStorage(ctx, 2, &error);
    ASSERT_TRUE(storage) << error.toStdString();
    const auto status = storage->status(&error);
    ASSERT_TRUE(status) << error.toStdString();
    EXPECT_EQ(status->serial, atolStatus()["fnSerial"].toString());
    // The shift opening is document 1 and the receipt document 2.
    EXPECT_EQ(status->lastDocument, 2) << "the shift opening and the receipt";
    const DocumentLookup found = storage->findDocument(2);
    ASSERT_EQ(found.outcome, DocumentLookup::Outcome::Found) << found.error.toStdString();
    EXPECT_EQ(found.document.kind, 3);
    EXPECT_EQ(found.document.operationType, 1);
    // Money counts 1/10000 ruble: 45.50 rubles is 45.5 × 10000 = 455000 units.
    EXPECT_EQ(found.document.total, Money::fromUnits(455000));
    EXPECT_GT(found.document.fiscalSign, 999999999);
    EXPECT_TRUE(found.document.dateTime.isValid());
    // Document 3 was never signed, so the lookup cannot give it.
    EXPECT_EQ(storage->findDocument(3).outcome, DocumentLookup::Outcome::Unavailable);
    // Destroying the storage must close the driver connection it opened.
    storage.reset();
    EXPECT_FALSE(ctx.atol->isOpened()) << "released when done";

    // Asking changes nothing on the registrar and needs no cashier.
    setAtol("user-password", "77");
    EXPECT_TRUE(openFiscalStorage(ctx, 2, &error));
    EXPECT_EQ(atolStatus()["documentNumber"].toInt(), 2);
}

TEST_F(AtolFiscalStorageTest, JournalEntriesOfAnAtolRegistrarAreSettledByItsStorage) {
    using O = Resolution::Outcome;
    const Money rub10 = Money::fromWhole(10);
    struct Case {
        const char* name;
        std::function<void()> after;
        O expected;
    };
    const Case cases[] = {
        {"the receipt", [&] { sell(10); }, O::Printed},
        {"nothing", [] {}, O::NotPrinted},
        {"a cancelled receipt", [&] { sell(10, false); }, O::NotPrinted},
        {"another total", [&] { sell(11); }, O::NotPrinted},
    };
    // The entry is made before the case's action, so only what that action signed can be the
    // entry's document.
    for (const Case& c : cases) {
        const journal::Entry e = entry(rub10);
        c.after();
        const Resolution r = resolve(e);
        EXPECT_EQ(r.outcome, c.expected) << c.name << ": " << r.reason.toStdString();
    }

    // A serial other than the device's own means the storage cannot vouch for the entry.
    journal::Entry otherStorage = entry(rub10);
    otherStorage.fiscalStorage = "9999000000000000";
    EXPECT_EQ(resolve(otherStorage).outcome, O::CannotAsk);
    // The entry precedes a real sale of its total, so only the injected query fault keeps it from
    // Printed.
    const journal::Entry before = entry(rub10);
    sell(10);
    setAtol("raise", "fnQueryData");
    EXPECT_EQ(resolve(before).outcome, O::CannotAsk) << "a query that fails decides nothing";
    // Clears the injected fault so the checks below are not affected by it.
    setAtol("clear-faults");

    // Nothing listens on port 5556, so the storage fails to open with the connection error.
    updatePos([](PosRecord& p) { p.IPPORT = 5556; }, 2);
    QString error;
    EXPECT_FALSE(openFiscalStorage(ctx, 2, &error));
    EXPECT_EQ(error, "Нет связи с ФР - нет связи");
    // Switching the record to another connection type is refused before any connection is tried.
    updatePos([](PosRecord& p) { p.type_connect = 1; }, 2);
    EXPECT_FALSE(openFiscalStorage(ctx, 2, &error));
    EXPECT_EQ(error, "Касса Атол открывается только по TCP/IP");
}

} // namespace
