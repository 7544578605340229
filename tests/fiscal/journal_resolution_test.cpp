#include "fiscal/journal_resolution.h"
#include "fiscal/shtrih_fiscal_storage.h"
#include "support/server_context_fixture.h"

namespace {

// Journal entries of the default registrar checked against its emulated fiscal storage.
class JournalResolution : public ServerContextTest {
protected:
    void SetUp() override {
        ServerContextTest::SetUp();
        openShift(); // fiscal document 1
    }
    // A receipt on the default registrar through the driver, as a print path makes one.
    void sell(Money price, int checkType = 0, bool close = true) {
        auto& p = ctx.shtrih->props();
        p.comNumber = 1;
        ASSERT_EQ(ctx.shtrih->Connect(), 0);
        p.password = 30;
        p.CheckType = checkType;
        p.Quantity = Money::fromWhole(1);
        p.Price = price;
        p.StringforPrinting = "Товар";
        ASSERT_EQ(ctx.shtrih->FNOperation(), 0);
        if (close) {
            p.Summ.fill(Money());
            p.Summ[0] = price;
            ASSERT_EQ(ctx.shtrih->FNCloseCheckEx(), 0);
        }
        ctx.shtrih->Disconnect();
    }
    qint64 lastDocument() { return shtrihStatus()["documentNumber"].toInt(); }
    journal::Entry entry(Money total, int operationType = 1) {
        journal::Entry e;
        e.kind = "test_kind";
        e.key = "k" + QString::number(++m_keys);
        e.registrar = 1;
        e.make = 1;
        e.fiscalStorage = shtrihStatus()["fiscalStorage"].toString();
        e.lastDocument = lastDocument();
        e.documentKind = journal::document::kReceipt;
        e.operationType = operationType;
        e.total = total;
        return e;
    }
    Resolution resolve(const journal::Entry& e) {
        QString error;
        auto storage = openFiscalStorage(ctx, 1, &error);
        EXPECT_TRUE(storage) << error.toStdString();
        return storage ? resolveJournalEntry(e, *storage) : Resolution{};
    }
    int m_keys = 0;
};

TEST_F(JournalResolution, TheStorageSaysWhetherTheRecordedDocumentWasSigned) {
    using O = Resolution::Outcome;
    const Money rub10 = Money::fromWhole(10);
    struct Case {
        const char* name;
        std::function<void()> after; // what the registrar did after the entry
        Money total;
        int operationType;
        O expected;
        int expectedNumber; // documents after the entry's last one
    };
    const Case cases[] = {
        {"the receipt", [&] { sell(rub10); }, rub10, 1, O::Printed, 1},
        {"nothing", [] {}, rub10, 1, O::NotPrinted, 0},
        {"a cancelled receipt",
         [&] {
             sell(rub10, 0, false);
             setShtrih("mode", "2");
         },
         rub10, 1, O::NotPrinted, 0},
        {"another total", [&] { sell(Money::fromWhole(11)); }, rub10, 1, O::NotPrinted, 0},
        {"a return of that total", [&] { sell(rub10, 2); }, rub10, 1, O::NotPrinted, 0},
        {"a Z report, then a shift opened by the receipt",
         [&] {
             setShtrih("z-report", "");
             sell(rub10);
         },
         rub10, 1, O::Printed, 3},
        {"a Z report only", [&] { setShtrih("z-report", ""); }, rub10, 1, O::NotPrinted, 0},
    };
    for (const Case& c : cases) {
        const journal::Entry e = entry(c.total, c.operationType);
        c.after();
        const Resolution r = resolve(e);
        EXPECT_EQ(r.outcome, c.expected) << c.name << ": " << r.reason.toStdString();
        if (c.expected == O::Printed) {
            EXPECT_EQ(r.document.number, *e.lastDocument + c.expectedNumber) << c.name;
            EXPECT_EQ(r.document.kind, 3) << c.name;
            EXPECT_EQ(r.document.total, c.total) << c.name;
            EXPECT_GT(r.document.fiscalSign, 0) << c.name;
            EXPECT_TRUE(r.document.dateTime.isValid()) << c.name;
        }
        if (shtrihStatus()["mode"].toInt() == 4) {
            openShift();
        }
    }
}

TEST_F(JournalResolution, NothingIsDecidedWhenTheStorageCannotBeAsked) {
    const Money rub10 = Money::fromWhole(10);
    journal::Entry unknown = entry(rub10);
    unknown.lastDocument.reset();
    journal::Entry otherStorage = entry(rub10);
    otherStorage.fiscalStorage = "9999000000000000";
    journal::Entry ahead = entry(rub10);
    ahead.lastDocument = *ahead.lastDocument + 5;
    sell(rub10);
    for (const journal::Entry& e : {unknown, otherStorage, ahead}) {
        const Resolution r = resolve(e);
        EXPECT_EQ(r.outcome, Resolution::Outcome::CannotAsk) << e.key.toStdString();
        EXPECT_FALSE(r.reason.isEmpty()) << e.key.toStdString();
    }
    // A lookup that fails halfway decides nothing either.
    setShtrih("raise", "FNFindDocument");
    EXPECT_EQ(resolve(entry(rub10)).outcome, Resolution::Outcome::NotPrinted)
        << "nothing to look up after the last document";
    journal::Entry before = entry(rub10);
    sell(rub10);
    setShtrih("raise", "FNFindDocument");
    EXPECT_EQ(resolve(before).outcome, Resolution::Outcome::CannotAsk);
    setShtrih("clear-faults", "");

    // A registrar that is not there cannot be asked at all.
    updatePos([](PosRecord& p) { p.COM_port = 7; });
    QString error;
    EXPECT_FALSE(openFiscalStorage(ctx, 1, &error));
    EXPECT_TRUE(error.startsWith("Нет связи с ФР - ")) << error.toStdString();
}

TEST_F(JournalResolution, OpenEntriesAreSettledAndHandedToTheirPath) {
    const Money rub10 = Money::fromWhole(10);
    QStringList finished, dropped;
    PrintJournalResolver::Handler handler;
    handler.describe = [](const journal::Entry& e) { return "Документ " + e.key; };
    handler.finish = [&](ServerContext& c, const journal::Entry& e) {
        finished << e.key + "#" + QString::number(e.documentNumber);
        journal::markArchived(c.sql(), e.id);
    };
    handler.notPrinted = [&](ServerContext&, const journal::Entry& e) { dropped << e.key; };
    ctx.printJournal.registerKind("test_kind", handler);

    const auto signedId = journal::open(ctx.sql(), entry(rub10));                  // k1
    sell(rub10);                                                                   // document 2
    const auto unsignedId = journal::open(ctx.sql(), entry(Money::fromWhole(12))); // k2
    ASSERT_TRUE(signedId && unsignedId);
    // The shift is closed at the device meanwhile: settling must not open it again.
    setShtrih("z-report", "");

    EXPECT_TRUE(ctx.printJournal.resolveRegistrar(ctx, 1));
    EXPECT_EQ(finished, QStringList{"k1#2"});
    EXPECT_EQ(dropped, QStringList{"k2"});
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty());
    EXPECT_TRUE(logHas(
        "Касса № 1. Документ k1 найден в ФН: ФД № 2 от " +
        journal::find(ctx.sql(), *signedId)->documentDateTime.toString("dd.MM.yyyy HH:mm:ss") +
        ". Повторно не печатаем"));
    EXPECT_TRUE(logHas("Касса № 1. Документ k2 не найден в ФН: документ не пробит"));
    EXPECT_EQ(shtrihStatus()["mode"].toInt(), 4);

    // An entry that cannot be settled holds the registrar back, and is settled later.
    ASSERT_TRUE(journal::open(ctx.sql(), entry(rub10))); // k3
    updatePos([](PosRecord& p) { p.COM_port = 7; });
    EXPECT_FALSE(ctx.printJournal.resolveRegistrar(ctx, 1));
    EXPECT_TRUE(logHas("Касса № 1. Документ k3 - не удалось проверить в ФН: Нет связи с ФР - -1 "
                       "Нет связи. Повторим при следующем опросе"));
    EXPECT_EQ(journal::liveEntries(ctx.sql()).size(), 1u);
    updatePos([](PosRecord& p) { p.COM_port = 1; });
    ctx.printJournal.resolveAll(ctx);
    EXPECT_EQ(dropped, QStringList({"k2", "k3"}));
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty());
}

} // namespace
