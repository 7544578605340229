/*
 * Checks the emulated fiscal storage and the files behind it: document numbering and lookup,
 * faults injected before or after the device acts, processes killed mid-call, an unwritable tape,
 * line wrapping, stale locks and a Z report made at the device. ShtrihFiscalStorageTest adds
 * helpers on top of ShtrihEmulatorTest. They query the storage as system administrator and name
 * the state and tape files of device 1. Several tests fork a child that dies inside a call, then
 * check from the parent what it left in the shared folder.
 */
#include "fiscal/driver_error.h"
#include "fiscal/shtrih_test_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QThread>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <variant>

namespace {

// Fields of one document as FNFindDocument reports them.
struct Found {
    int kind = 0;
    int operationType = 0;
    Money total;
    QDateTime dateTime;
    qint64 fiscalSign = 0;
};

class ShtrihFiscalStorageTest : public ShtrihEmulatorTest {
protected:
    // Number of the last fiscal document, read through FNGetStatus, which needs the system
    // administrator's password.
    int lastDocument() {
        p().password = kSysAdmin;
        EXPECT_EQ(drv().FNGetStatus(), 0);
        return p().DocumentNumber;
    }
    // The document's fields, or the lookup's result code when it is not 0.
    std::variant<int, Found> find(int number) {
        p().password = kSysAdmin;
        p().DocumentNumber = number;
        if (const int code = drv().FNFindDocument())
            return code;
        return Found{p().DocumentType, p().OperationType, p().DocumentSum,
                     QDateTime(p().Date, p().Time), p().FiscalSign};
    }
    // Fails the current test when the lookup fails, and returns an empty Found so the caller's
    // comparisons can still run.
    Found document(int number) {
        const auto result = find(number);
        EXPECT_TRUE(std::holds_alternative<Found>(result)) << "document " << number;
        return std::holds_alternative<Found>(result) ? std::get<Found>(result) : Found{};
    }
    // Device 1 keeps its state in shtrih-1.json and its printed text in shtrih-1.tape inside the
    // data folder.
    QString statePath() const { return QDir(m_dir).filePath(QStringLiteral("shtrih-1.json")); }
    QString tapePath() const { return QDir(m_dir).filePath(QStringLiteral("shtrih-1.tape")); }
};

TEST_F(ShtrihFiscalStorageTest, EveryFiscalDocumentIsNumberedAndFoundByItsNumber) {
    EXPECT_EQ(lastDocument(), 0);
    EXPECT_EQ(p().SerialNumber, QStringLiteral("9999078900010001"))
        << "FNGetStatus gives the storage's serial";
    ASSERT_EQ(openShift(), 0);
    m_clock.advance(60);
    ASSERT_EQ(receipt(0, rub(150), rub(200)), 0);
    ASSERT_EQ(receipt(2, rub(30), rub(30)), 0);
    p().password = kCashier;
    p().Summ[0] = rub(5);
    ASSERT_EQ(drv().CashIncome(), 0);
    ASSERT_EQ(item(1, rub(9)), 0);
    p().password = kCashier;
    ASSERT_EQ(drv().CancelCheck(), 0);
    ASSERT_EQ(zReport(), 0);

    // Cash in and the cancelled receipt are no fiscal documents and take no number.
    ASSERT_EQ(lastDocument(), 4);
    struct Expected {
        int kind;
        int operationType;
        Money total;
    };
    // Opening the shift is document 1 (kind 2). The sale of 150 is document 2 (kind 3, operation
    // 1), the return of 30 document 3 (kind 3, operation 2) and the Z report document 4 (kind 5).
    const Expected expected[] = {
        {2, 0, Money()}, {3, 1, rub(150)}, {3, 2, rub(30)}, {5, 0, Money()}};
    QSet<qint64> signs;
    // Each fiscal sign must be positive and below 10000000000, and no two may be equal, so the set
    // ends with 4 entries.
    for (int n = 1; n <= 4; ++n) {
        const Found d = document(n);
        EXPECT_EQ(d.kind, expected[n - 1].kind) << "document " << n;
        EXPECT_EQ(d.operationType, expected[n - 1].operationType) << "document " << n;
        EXPECT_EQ(d.total, expected[n - 1].total) << "document " << n;
        EXPECT_GT(d.fiscalSign, 0) << "document " << n;
        EXPECT_LT(d.fiscalSign, 10000000000LL) << "document " << n;
        signs.insert(d.fiscalSign);
    }
    EXPECT_EQ(signs.size(), 4);
    // The sale was signed after the clock moved 60 seconds past the shift open, hence 09:01.
    // Document 5 does not exist yet, and its lookup gives 8.
    EXPECT_EQ(document(2).dateTime, QDateTime(QDate(2024, 3, 1), QTime(9, 1, 0)));
    EXPECT_EQ(std::get<int>(find(5)), 8) << "no such document yet";

    // Buys and buy returns carry operation types 3 and 4; a correction receipt its sign.
    ASSERT_EQ(receipt(1, rub(4), rub(4)), 0);
    EXPECT_EQ(document(6).operationType, 3) << "document 5 opened the shift";
    p().password = kSysAdmin;
    // The correction becomes document 7 of kind 31, with CalculationSign 3 as its operation type
    // and Summ[0] as its total.
    ASSERT_EQ(drv().FNBeginCorrectionReceipt(), 0);
    p().CorrectionType = 0;
    p().CalculationSign = 3;
    p().Summ.fill(Money());
    p().Summ[0] = rub(12);
    p().Summ[1] = rub(12);
    ASSERT_EQ(drv().FNBuildCorrectionReceipt2(), 0);
    const Found correction = document(7);
    EXPECT_EQ(correction.kind, 31);
    EXPECT_EQ(correction.operationType, 3);
    EXPECT_EQ(correction.total, rub(12));

    // The queries are the system administrator's, like every fiscal-storage query.
    p().password = kCashier;
    EXPECT_EQ(drv().FNGetStatus(), 79);
    p().DocumentNumber = 1;
    EXPECT_EQ(drv().FNFindDocument(), 79);
}

// Each fault key targets FNCloseCheckEx, written here in lower case. raise throws before anything
// is signed, leaving only document 1 and the receipt open; raise-after signs document 3 and then
// throws; fail-after signs document 4 and returns -1. A close repeated in mode 8 succeeds, and at
// the end no fault is left pending in the status.
TEST_F(ShtrihFiscalStorageTest, FaultsAtOneCallActBeforeOrAfterTheDevice) {
    ASSERT_EQ(openShift(), 0);
    struct Case {
        const char* key;
        bool throws;
        int result; // when it does not throw
        int documentsAfter;
    };
    const Case cases[] = {
        {"raise", true, 0, 1},       // before the device acts
        {"raise-after", true, 0, 3}, // the receipt is signed, then the link drops
        {"fail-after", false, -1, 4},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(item(0, rub(10)), 0) << c.key;
        set(c.key, QStringLiteral("fnclosecheckex"));
        if (c.throws) {
            EXPECT_THROW(close(rub(10)), DriverError) << c.key;
        } else {
            EXPECT_EQ(close(rub(10)), c.result) << c.key;
        }
        EXPECT_EQ(lastDocument(), c.documentsAfter) << c.key;
        if (mode() == 8) {
            ASSERT_EQ(close(rub(10)), 0) << c.key << ": the fault is used up";
        }
    }
    EXPECT_EQ(lastDocument(), 4);
    EXPECT_EQ(shtrih_emu::status(m_dir, 1)->value("faults").toObject().value("atCall").toArray(),
              QJsonArray());
}

// Each child shares the folder holding the open receipt and is killed with SIGKILL inside the
// close. With die nothing is signed and the receipt stays open in mode 8, so it is cancelled
// before the next round; with die-after the receipt is signed and the device is back in mode 2.
TEST_F(ShtrihFiscalStorageTest, AProcessKilledAtTheCloseLeavesTheReceiptSignedOrNot) {
    for (const bool after : {false, true}) {
        ASSERT_EQ(item(0, rub(10)), 0);
        set(after ? "die-after" : "die", QStringLiteral("FNCloseCheckEx"));
        const int before = lastDocument();
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The child reaches _exit only if the close returns, and then the SIGKILL check fails.
            close(rub(10)); // dies inside
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "after " << after;
        EXPECT_EQ(lastDocument(), before + (after ? 1 : 0)) << "after " << after;
        EXPECT_EQ(mode(), after ? 2 : 8) << "after " << after;
        if (!after) {
            p().password = kSysAdmin;
            ASSERT_EQ(drv().SysAdminCancelCheck(), 0);
        }
    }
}

TEST_F(ShtrihFiscalStorageTest, ATapeThatCannotBeWrittenFailsTheCloseBeforeAnythingIsSigned) {
    ASSERT_EQ(openShift(), 0);
    ASSERT_EQ(item(0, rub(10)), 0);
    // The state file's bytes are saved while the receipt is open. A directory put where the tape
    // file was makes the append fail, so the close gives -1 and must leave those bytes unchanged.
    const QByteArray state = [&] {
        QFile f(statePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QString tapeBefore = tape();
    // What a full or failing disk does to the append: the tape cannot be opened for writing.
    ASSERT_TRUE(QFile::rename(tapePath(), tapePath() + ".saved"));
    ASSERT_TRUE(QDir().mkdir(tapePath()));

    EXPECT_EQ(close(rub(10)), -1);
    QFile f(statePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), state) << "nothing signed, counted or moved";

    // With the tape back in place the same close succeeds as document 2, after the shift open. The
    // tape holds one ИТОГ line, so the failed attempt printed nothing.
    ASSERT_TRUE(QDir().rmdir(tapePath()));
    ASSERT_TRUE(QFile::rename(tapePath() + ".saved", tapePath()));
    EXPECT_EQ(tape(), tapeBefore);
    EXPECT_EQ(close(rub(10)), 0);
    EXPECT_EQ(lastDocument(), 2);
    EXPECT_EQ(tape().count(QStringLiteral("ИТОГ")), 1);
}

TEST_F(ShtrihFiscalStorageTest, TheTapeWrapsLinesAtThePaperWidth) {
    set("print-width", QStringLiteral("240")); // 20 characters of 12 dots
    p().password = kSysAdmin;
    // The 45 characters wrap into lines of 20, 20 and 5, and no line of the tape exceeds 20.
    p().StringforPrinting = QStringLiteral("123456789012345678901234567890123456789012345");
    ASSERT_EQ(drv().PrintString(), 0);
    EXPECT_TRUE(
        tape().endsWith(QStringLiteral("12345678901234567890\n12345678901234567890\n12345\n")))
        << tape().toStdString();
    for (const QString& line : tape().split(u'\n'))
        EXPECT_LE(line.size(), 20) << line.toStdString();
}

// The child takes an exclusive flock on the state file's lock and kills itself while holding it.
// The kernel releases a flock when its holder dies, so the lock file remains, yet the next status
// call must return within a second.
TEST_F(ShtrihFiscalStorageTest, ALockLeftByAKilledProcessDoesNotHoldUpTheNextCall) {
    const QByteArray lockPath = QFile::encodeName(statePath() + ".lock");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT, 0644);
        ::flock(fd, LOCK_EX);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_TRUE(QFileInfo::exists(statePath() + ".lock"));

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(mode(), 4);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(ShtrihFiscalStorageTest, AZReportAtTheDeviceClosesTheShiftWithItsOwnDocument) {
    // The z-report key closes the shift at the device as document 2, of kind 5, and prints its
    // report on the tape. Repeating the key with the shift closed is refused with an error that
    // mentions 115.
    ASSERT_EQ(openShift(), 0);
    set("z-report", QString());
    EXPECT_EQ(mode(), 4);
    EXPECT_EQ(document(2).kind, 5);
    EXPECT_TRUE(tape().contains(QStringLiteral("ОТЧЁТ О ЗАКРЫТИИ СМЕНЫ")));
    QString error;
    EXPECT_FALSE(shtrih_emu::setState(m_dir, 1, "z-report", QString(), &error));
    EXPECT_TRUE(error.contains("115")) << error.toStdString();
}

} // namespace
