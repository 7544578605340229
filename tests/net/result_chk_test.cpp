/*
 * Checks Save_result_chk, which writes a result file for a printed receipt into the web and mobile
 * folders, named from the PrintedReceipt as 15_3.chk. The file is read back as cp1251 lines ending
 * in CRLF. Both origin flags are set on the receipt, so one call writes to both folders.
 */
#include "common/cp1251.h"
#include "net/result_chk.h"
#include "support/server_context_fixture.h"

#include <QFile>
#include <unistd.h>

namespace {

// The web and mobile result folders are the senders' too: a link put there is never written
// through, and a field of the request never forges a line of the answer.
class ResultChk : public ServerContextTest {
protected:
    void SetUp() override {
        ServerContextTest::SetUp();
        // An existing file that a planted link will point at. Its content must survive the write.
        QFile victim(path("victim"));
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write("precious");
        receipt.head.nn = 7;
        receipt.head.NumPos = 1;
        receipt.head.webCheck = true;
        receipt.head.mobileCheck = true;
    }
    QByteArray read(const QString& relative) const {
        QFile f(path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void link(const QString& target, const QString& relative) const {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(path(relative)).constData()),
                  0);
    }

    QueuedReceipt receipt;
    // The first two values name the result file: 15 and 3 give 15_3.chk.
    const PrintedReceipt printed{15, 3, Money::fromUnits(1000000)};
};

// One link points at an existing file and the other at a path that doesn't exist yet. Neither
// target is touched, and each refused write logs one line.
TEST_F(ResultChk, ALinkInTheWebOrMobileFolderIsNeverWrittenThrough) {
    link(path("victim"), "web/15_3.chk");
    link(path("made-by-link"), "mobile/15_3.chk");
    Save_result_chk(ctx, receipt, printed);
    EXPECT_EQ(read("victim"), "precious");
    EXPECT_FALSE(QFile::exists(path("made-by-link")));
    EXPECT_EQ(logCount("Невозможно записать файл с результатом пробития чека."), 2);
}

// CR and LF inside a field are written as the two-character escapes \r and \n. So the header stays
// one line, and the file has exactly three.
TEST_F(ResultChk, ALineBreakInAFieldStaysInItsLine) {
    receipt.head.NumDoc = "W-1\r\n0|forged";
    receipt.head.Customer = "Иванов\nИ.И.";
    Save_result_chk(ctx, receipt, printed);
    const QStringList lines = cp1251::decode(read("web/15_3.chk")).split("\r\n");
    ASSERT_EQ(lines.size(), 3) << lines.join('|').toStdString(); // head, payments, end
    EXPECT_TRUE(lines[0].contains("W-1\\r\\n0|forged")) << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith("Иванов\\nИ.И.")) << lines[0].toStdString();
}

} // namespace
