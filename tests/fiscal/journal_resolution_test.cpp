/*
 * Checks how journal entries of the default Shtrih registrar, numbered 1, are settled against its
 * emulated fiscal storage. SetUp opens a shift, so fiscal document 1 always exists. sell makes a
 * receipt through the driver as a print path does, entry snapshots the storage serial and last
 * document number, and resolve opens the storage and resolves one entry. The tests cover which
 * document decides an entry, the per-line kopeck tolerance on totals, one document serving only
 * one entry, the cases that decide nothing, the resolver's handlers and log lines,
 * prepareForDocument's cancelling and holding back, confirming a close, and settlement by the
 * operator.
 */
#include "fiscal/document_readiness.h"
#include "fiscal/journal_resolution.h"
#include "fiscal/shtrih_fiscal_storage.h"
#include "support/server_context_fixture.h"

namespace {

// Journal entries of the default registrar checked against its emulated fiscal storage.
class JournalResolution : public ServerContextTest {
protected:
    void SetUp() override {
        ServerContextTest::SetUp();
        // Every later document number is counted from this opening.
        openShift(); // fiscal document 1
    }
    // A receipt on the default registrar through the driver, as a print path makes one.
    void sell(Money price, int checkType = 0, bool close = true) {
        // The properties are shared with the driver, so values set here are what the calls below
        // send.
        auto& p = ctx.shtrih->props();
        p.comNumber = 1;
        ASSERT_EQ(ctx.shtrih->Connect(), 0);
        p.password = 30;
        // A check type of 0 is used for a sale, and 2 for the return case below.
        p.CheckType = checkType;
        p.Quantity = Money::fromWhole(1);
        p.Price = price;
        p.StringforPrinting = "Товар";
        // Registers one line of quantity 1 at the given price, so the receipt total equals the
        // price.
        ASSERT_EQ(ctx.shtrih->FNOperation(), 0);
        // Summ is cleared before the price goes into Summ[0] alone, so no amount set by an earlier
        // call is paid again; without close the receipt stays open on the device.
        if (close) {
            p.Summ.fill(Money());
            p.Summ[0] = price;
            ASSERT_EQ(ctx.shtrih->FNCloseCheckEx(), 0);
        }
        // Disconnects so the storage opened later can connect to the device itself.
        ctx.shtrih->Disconnect();
    }
    qint64 lastDocument() { return shtrihStatus()["documentNumber"].toInt(); }
    // Keys run k1, k2, ... in order of calls, which the log and handler checks below depend on.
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
    // Opens the storage afresh for every entry; a failed open records a test failure and gives a
    // default Resolution.
    Resolution resolve(const journal::Entry& e) {
        QString error;
        auto storage = openFiscalStorage(ctx, 1, &error);
        EXPECT_TRUE(storage) << error.toStdString();
        return storage ? resolveJournalEntry(e, *storage) : Resolution{};
    }
    int m_keys = 0;
};

TEST_F(JournalResolution, TheFirstDocumentAfterTheRecordedOneDecides) {
    using O = Resolution::Outcome;
    const Money rub10 = Money::fromWhole(10);
    struct Case {
        const char* name;
        std::function<void()> before; // the registrar's state when the entry opens
        std::function<void()> after;  // what the registrar did after the entry
        int operationType;
        O expected;
        // The expected number is the offset from the entry's recorded last document: for example,
        // after a Z report the sale first opens a shift at +1 and the receipt is +2.
        int expectedNumber; // of the entry's document after the recorded one
    };
    const auto none = [] {};
    const auto closeShift = [&] { setShtrih("z-report", ""); };
    // Each case runs before, then makes the entry, then runs after, so the entry's snapshot falls
    // between the two.
    const Case cases[] = {
        {"the receipt", none, [&] { sell(rub10); }, 1, O::Printed, 1},
        {"nothing", none, none, 1, O::NotPrinted, 0},
        {"a cancelled receipt", none,
         [&] {
             // Leaves the receipt unclosed, then forces the emulator back to mode 2 so it is
             // dropped without a signature.
             sell(rub10, 0, false);
             setShtrih("mode", "2");
         },
         1, O::NotPrinted, 0},
        {"another total", none, [&] { sell(Money::fromWhole(11)); }, 1, O::NotPrinted, 0},
        {"a return of that total", none, [&] { sell(rub10, 2); }, 1, O::NotPrinted, 0},
        {"the shift opened by the receipt itself", closeShift, [&] { sell(rub10); }, 1, O::Printed,
         2},
        // A receipt of that total after another document is someone else's: the entry's
        // receipt, had it been signed, would have come first.
        {"a Z report, then that total", none,
         [&] {
             closeShift();
             sell(rub10);
         },
         1, O::NotPrinted, 0},
        {"another receipt, then that total", none,
         [&] {
             sell(Money::fromWhole(7));
             sell(rub10);
         },
         1, O::NotPrinted, 0},
        {"a Z report only", none, closeShift, 1, O::NotPrinted, 0},
    };
    for (const Case& c : cases) {
        c.before();
        const journal::Entry e = entry(rub10, c.operationType);
        c.after();
        const Resolution r = resolve(e);
        EXPECT_EQ(r.outcome, c.expected) << c.name << ": " << r.reason.toStdString();
        if (c.expected == O::Printed) {
            // The document found must be the first fitting one after the entry's recorded number.
            EXPECT_EQ(r.document.number, *e.lastDocument + c.expectedNumber) << c.name;
            EXPECT_EQ(r.document.kind, 3) << c.name;
            EXPECT_EQ(r.document.total, rub10) << c.name;
            EXPECT_GT(r.document.fiscalSign, 0) << c.name;
            EXPECT_TRUE(r.document.dateTime.isValid()) << c.name;
        } else {
            // Every outcome other than Printed must carry a reason.
            EXPECT_FALSE(r.reason.isEmpty()) << c.name;
        }
        // Mode 4 is left by a Z report; the shift is reopened so the next case starts from an open
        // shift.
        if (shtrihStatus()["mode"].toInt() == 4) {
            openShift();
        }
    }
}

// A registrar rounds each line's sum to the kopeck: 0.355 kg at 129.90 is 46.1145 exactly and
// 46.11 in its storage. The totals agree within a kopeck a line, and no further.
TEST_F(JournalResolution, TotalsAgreeWithinAKopeckALine) {
    using O = Resolution::Outcome;
    const struct {
        qint64 expected; // units of 1/10000 ruble
        int lines;
        qint64 signed_;
        O outcome;
    } kCases[] = {
        {461145, 1, 461100, O::Printed},      // one weighed line
        {461145, 1, 461200, O::Printed},      // rounded up
        {461145, 1, 461300, O::NotPrinted},   // 1.55 kopecks off: another receipt
        {1383435, 3, 1383300, O::Printed},    // three weighed lines, 1.35 kopecks off
        {1383435, 3, 1383800, O::NotPrinted}, // 3.65 kopecks off
        {100000, 0, 100000, O::Printed},      // a line count not recorded: to the kopeck
        {100000, 0, 100100, O::NotPrinted},
    };
    // Each entry is made just before its own sale, so that sale is the first document after it.
    for (const auto& c : kCases) {
        journal::Entry e = entry(Money::fromUnits(c.expected));
        e.lines = c.lines;
        sell(Money::fromUnits(c.signed_));
        EXPECT_EQ(resolve(e).outcome, c.outcome) << c.expected << " / " << c.signed_;
    }
}

TEST_F(JournalResolution, ADocumentNamedByAnotherEntryIsNotThisOnesDocument) {
    const Money rub10 = Money::fromWhole(10);
    const journal::Entry first = entry(rub10);
    journal::Entry second = entry(rub10);
    second.registrar = 2; // another record on the same device, same total
    // Both entries are open when the single sale is signed, and both could match its total.
    const auto firstId = journal::open(ctx.sql(), first);
    second.key = "other";
    const auto secondId = journal::open(ctx.sql(), second);
    ASSERT_TRUE(firstId && secondId);
    sell(rub10);
    QString error;
    auto storage = openFiscalStorage(ctx, 1, &error);
    ASSERT_TRUE(storage);
    // Settling the first entry takes the document for it.
    ASSERT_EQ(ctx.printJournal.settle(ctx, *journal::find(ctx.sql(), *firstId), *storage).outcome,
              Resolution::Outcome::Printed);
    // The second entry cannot claim the same document and falls to NotPrinted.
    EXPECT_EQ(ctx.printJournal.settle(ctx, *journal::find(ctx.sql(), *secondId), *storage).outcome,
              Resolution::Outcome::NotPrinted)
        << "one fiscal document, one entry";
}

TEST_F(JournalResolution, NothingIsDecidedWhenTheStorageCannotBeAsked) {
    const Money rub10 = Money::fromWhole(10);
    journal::Entry unknown = entry(rub10);
    // An entry without a recorded last document gives no point to start looking from.
    unknown.lastDocument.reset();
    journal::Entry otherStorage = entry(rub10);
    otherStorage.fiscalStorage = "9999000000000000";
    journal::Entry ahead = entry(rub10);
    // A recorded number beyond the storage's last document cannot be checked.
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
    // Now a sale follows the entry, so a lookup is needed, and the fault on it leaves the entry
    // CannotAsk.
    setShtrih("raise", "FNFindDocument");
    EXPECT_EQ(resolve(before).outcome, Resolution::Outcome::CannotAsk);
    // Removes the injected faults so later steps are not affected by them.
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
    // finish archives its entry, which is why no live entries are left at the end; notPrinted only
    // records the key.
    PrintJournalResolver::Handler handler;
    handler.describe = [](const journal::Entry& e) { return "Документ " + e.key; };
    handler.finish = [&](ServerContext& c, const journal::Entry& e) {
        finished << e.key + "#" + QString::number(e.documentNumber);
        journal::markArchived(c.sql(), e.id);
    };
    handler.notPrinted = [&](ServerContext&, const journal::Entry& e) { dropped << e.key; };
    ctx.printJournal.registerKind("test_kind", handler);

    // k1 is opened before the sale that becomes document 2, and k2 is opened after it with a total
    // no document carries.
    const auto signedId = journal::open(ctx.sql(), entry(rub10));                  // k1
    sell(rub10);                                                                   // document 2
    const auto unsignedId = journal::open(ctx.sql(), entry(Money::fromWhole(12))); // k2
    ASSERT_TRUE(signedId && unsignedId);
    // The shift is closed at the device meanwhile: settling must not open it again.
    setShtrih("z-report", "");

    const PosRecord pos = *findPos(ctx.sql(), 1);
    // Readiness settles the open entries first: k1 is finished with document 2 and k2 dropped.
    EXPECT_TRUE(prepareForDocument(ctx, pos).ready());
    EXPECT_EQ(finished, QStringList{"k1#2"});
    EXPECT_EQ(dropped, QStringList{"k2"});
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty());
    EXPECT_TRUE(logHas(
        "Касса № 1. Документ k1 найден в ФН: ФД № 2 от " +
        journal::find(ctx.sql(), *signedId)->documentDateTime.toString("dd.MM.yyyy HH:mm:ss") +
        ". Повторно не печатаем"));
    EXPECT_TRUE(logHas("Касса № 1. Документ k2 не найден в ФН: документ не пробит"));
    // The shift closed by the Z report stays closed.
    EXPECT_EQ(shtrihStatus()["mode"].toInt(), 4);

    // An entry that cannot be settled waits, says why once, and is settled later.
    const auto k3 = journal::open(ctx.sql(), entry(rub10));
    ASSERT_TRUE(k3);
    updatePos([](PosRecord& p) { p.COM_port = 7; });
    const QString line = "Касса № 1. Документ k3 - не удалось проверить в ФН: Нет связи с ФР - -1 "
                         "Нет связи. Повторим при следующем опросе";
    // Resolving the same unsettled entry twice must log its reason only once and keep that reason
    // on the entry.
    ctx.printJournal.resolveEntry(ctx, *journal::find(ctx.sql(), *k3));
    ctx.printJournal.resolveEntry(ctx, *journal::find(ctx.sql(), *k3));
    EXPECT_EQ(logCount(line), 1) << "the same reason is said once";
    EXPECT_EQ(journal::find(ctx.sql(), *k3)->reason, "Нет связи с ФР - -1 Нет связи");
    // An entry that is still unsettled keeps the registrar from being ready.
    EXPECT_FALSE(prepareForDocument(ctx, *findPos(ctx.sql(), 1)).ready());
    updatePos([](PosRecord& p) { p.COM_port = 1; });
    // With the port restored, k3 has no document after it and is dropped.
    ctx.printJournal.resolveAll(ctx);
    EXPECT_EQ(dropped, QStringList({"k2", "k3"}));
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty());
}

TEST_F(JournalResolution, ReadyForADocumentCancelsWhatIsLeftOpenAndWaitsForTheStorage) {
    const Money rub10 = Money::fromWhole(10);
    const PosRecord pos = *findPos(ctx.sql(), 1);
    // Leaves a sale open on the device, which mode 8 shows.
    sell(Money::fromWhole(5), 0, false); // a receipt another path left open
    ASSERT_EQ(shtrihStatus()["mode"].toInt(), 8);
    // Readiness cancels the open receipt, bringing the device back to mode 2, logs that, and
    // returns the storage's status.
    Readiness ready = prepareForDocument(ctx, pos);
    ASSERT_TRUE(ready.ready()) << ready.reason.toStdString();
    EXPECT_EQ(shtrihStatus()["mode"].toInt(), 2);
    EXPECT_TRUE(logHas("Касса № 1. На кассе остался открытый документ (Открытый документ: "
                       "продажа), отменяем его"));
    EXPECT_EQ(ready.storage.lastDocument, lastDocument());
    EXPECT_EQ(ready.storage.serial, shtrihStatus()["fiscalStorage"].toString());
    // The storage serial is also written to the registrar's record.
    EXPECT_EQ(findPos(ctx.sql(), 1)->FN, ready.storage.serial.toLongLong())
        << "the record learns its storage";

    // Registrar 2 reaches the same device: an entry of registrar 1 that waits for the
    // operator holds it back, and an entry of another storage holds back neither.
    updatePos(
        [](PosRecord& p) {
            // Registrar 2 is pointed at the same device as registrar 1, so both share one storage.
            p.type_pos = 1;
            p.type_connect = 1;
            p.COM_port = 1;
        },
        2);
    const auto held = journal::open(ctx.sql(), entry(rub10));
    journal::Entry elsewhere = entry(rub10);
    elsewhere.fiscalStorage = "9999078900099999";
    ASSERT_TRUE(held && journal::open(ctx.sql(), elsewhere));
    // A held entry of that storage blocks registrar 2 for signing documents, while the entry of
    // another storage blocks nothing.
    ASSERT_TRUE(journal::hold(ctx.sql(), *held, "проверка"));
    ready = prepareForDocument(ctx, *findPos(ctx.sql(), 2));
    EXPECT_EQ(ready.outcome, Readiness::Outcome::Unsettled);
    EXPECT_TRUE(ready.reason.contains("проверка")) << ready.reason.toStdString();
    // Service use signs nothing, so a held entry does not block it.
    EXPECT_TRUE(prepareForDocument(ctx, *findPos(ctx.sql(), 2), DocumentUse::Service).ready())
        << "an action that signs nothing is not held back";
    // With the held entry removed, the other storage's open entry still blocks nothing.
    ASSERT_TRUE(journal::remove(ctx.sql(), *held));
    EXPECT_TRUE(prepareForDocument(ctx, *findPos(ctx.sql(), 2)).ready());
}

TEST_F(JournalResolution, AConfirmedCloseMustBeTheEntrysDocument) {
    const Money rub10 = Money::fromWhole(10);
    // The assignment sets the driver's port before it is connected below.
    ASSERT_EQ(ctx.shtrih->props().comNumber = 1, 1);
    const auto confirmAfterSale = [&](const QString& key) {
        journal::Entry e = entry(rub10);
        e.key = key;
        e.id = *journal::open(ctx.sql(), e);
        sell(rub10);
        EXPECT_EQ(ctx.shtrih->Connect(), 0);
        // The storage is built on the driver connected just above.
        ShtrihFiscalStorage storage(*ctx.shtrih, 30, true);
        journal::SignedDocument known;
        known.receiptNumber = 4;
        // confirm checks the device's last document against the entry and stores the known receipt
        // number only when the two agree.
        const bool confirmed = ctx.printJournal.confirm(ctx, e, storage, known);
        return std::pair{confirmed, *journal::find(ctx.sql(), e.id)};
    };
    // The confirmed entry takes the device's last document number and the receipt number handed
    // in.
    auto [confirmed, e] = confirmAfterSale("good");
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(e.state, journal::State::Printed);
    EXPECT_EQ(e.documentNumber, lastDocument());
    EXPECT_EQ(e.receiptNumber, 4);

    // The emulator now signs 15 at close, so the document no longer matches the entry's total of
    // 10.
    setShtrih("close-signs-total", "15");
    std::tie(confirmed, e) = confirmAfterSale("bad");
    // A mismatch holds the entry for the operator, and the held text shows the signed type and
    // total.
    EXPECT_FALSE(confirmed);
    EXPECT_TRUE(e.isHeld()) << "the operator decides";
    EXPECT_TRUE(e.held.contains("чек, приход, 15")) << e.held.toStdString();
    EXPECT_TRUE(logHas("Ошибка. Касса № 1. test_kind bad: " + e.held +
                       ". Документ ждёт решения оператора (tamblo-checkd journal list)"));
    // Held, no lookup decides it; it holds its storage back.
    ctx.printJournal.resolveEntry(ctx, e);
    EXPECT_TRUE(journal::find(ctx.sql(), e.id)->isHeld());
    EXPECT_EQ(prepareForDocument(ctx, *findPos(ctx.sql(), 1)).outcome,
              Readiness::Outcome::Unsettled);
}

TEST_F(JournalResolution, TheOperatorDecidesWhatTheStorageCannot) {
    const Money rub10 = Money::fromWhole(10);
    QStringList finished, dropped;
    PrintJournalResolver::Handler handler;
    handler.finish = [&](ServerContext& c, const journal::Entry& e) {
        finished << e.key + "#" + QString::number(e.documentNumber);
        journal::markArchived(c.sql(), e.id);
    };
    handler.notPrinted = [&](ServerContext&, const journal::Entry& e) { dropped << e.key; };
    ctx.printJournal.registerKind("test_kind", handler);
    // a is opened before the sale of 10 and b after it with 12, so only a has a document of its
    // own.
    const auto a = journal::open(ctx.sql(), entry(rub10));
    sell(rub10);
    const qint64 signedNumber = lastDocument();
    const auto b = journal::open(ctx.sql(), entry(Money::fromWhole(12)));
    ASSERT_TRUE(a && b);
    QString done, error;
    // Where the storage can be asked, the document named must be the entry's.
    EXPECT_FALSE(ctx.printJournal.settleByOperator(ctx, *a, true, signedNumber + 1, &done, &error));
    EXPECT_TRUE(error.contains("нет ФД № " + QString::number(signedNumber + 1)))
        << error.toStdString();
    // Document 1 is the shift opening, not a receipt of 10, so it is refused with both
    // descriptions.
    EXPECT_FALSE(ctx.printJournal.settleByOperator(ctx, *a, true, 1, &done, &error));
    EXPECT_EQ(error.toStdString(), "ФД № 1 - отчёт об открытии смены, а ожидался чек, приход, 10");

    // The fiscal storage is replaced: neither can be looked up any more.
    setShtrih("table", "18.1.4=9999078900099999");
    for (qint64 id : {*a, *b}) {
        ctx.printJournal.resolveEntry(ctx, *journal::find(ctx.sql(), id));
        EXPECT_TRUE(journal::find(ctx.sql(), id)->reason.contains("ФН № 9999078900099999"))
            << journal::find(ctx.sql(), id)->reason.toStdString();
    }
    // Entries of the replaced storage no longer hold back readiness.
    EXPECT_TRUE(prepareForDocument(ctx, *findPos(ctx.sql(), 1)).ready())
        << "entries of the old storage hold the new one back no more";

    // An unknown journal id is refused with its number.
    EXPECT_FALSE(ctx.printJournal.settleByOperator(ctx, 999, true, std::nullopt, &done, &error));
    EXPECT_EQ(error, "нет записи журнала № 999");
    // The operator's word now settles a even though the lookup cannot, and the finish handler
    // receives the number given.
    ASSERT_TRUE(ctx.printJournal.settleByOperator(ctx, *a, true, signedNumber, &done, &error))
        << error.toStdString();
    EXPECT_EQ(finished, QStringList{"k1#" + QString::number(signedNumber)});
    // A document already recorded for one entry cannot be given to another.
    EXPECT_FALSE(ctx.printJournal.settleByOperator(ctx, *b, true, signedNumber, &done, &error))
        << "that document is k1's";
    EXPECT_TRUE(error.contains("уже записан за записью")) << error.toStdString();
    // Declaring b not printed needs no number and calls the notPrinted handler.
    ASSERT_TRUE(ctx.printJournal.settleByOperator(ctx, *b, false, std::nullopt, &done, &error));
    EXPECT_EQ(dropped, QStringList{"k2"});
    EXPECT_TRUE(journal::liveEntries(ctx.sql()).empty());
}

} // namespace
