/*
 * Tests checkForUpdate against an info.ver file placed in the cloud test fixture's FTP folder.
 * Each test writes that file with offer and runs the check with programVersion 1.0.0. It then
 * checks three things: the return value, the local copy under the data folder, and the log lines
 * that contain the failure prefix. TearDown deletes the served file so the next test starts
 * without one. Environment variables set with qputenv change the host, port or password the check
 * uses.
 */
#include "cloud/update_check.h"
#include "cloud_test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

namespace {

// failures() keeps every log line that contains this text anywhere, so a test counts failures by
// counting these lines.
const QString kFailure = QStringLiteral("Ошибка получения информации об обновлении. ");

class UpdateCheck : public CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        // Every offered first line is compared with this version.
        ctx.programVersion = "1.0.0";
    }
    void TearDown() override {
        // Without this removal, one test's offered file would still be served to the next test.
        QFile::remove(serverFile());
        CloudTest::TearDown();
    }
    static QString serverFile() { return cloudServers().ftpDir + "/info.ver"; }
    void offer(const QByteArray& content) {
        QFile f(serverFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QString localCopy() const { return path("info.ver"); }
    QStringList failures() const { return log.lines().filter(kFailure); }
};

TEST_F(UpdateCheck, ComparesTheFirstLineExactlyWithThisVersion) {
    struct Case {
        const char* content;
        bool offered;
    };
    const Case cases[] = {
        {" 1.0.0 \r\n", false}, // this version, blanks around it
        {"1.0.0", false},       //
        {"\xEF\xBB\xBF"
         "1.0.0\n",
         false},                  // with a byte-order mark
        {"1.0.1\n", true},        // newer
        {"0.9.9\n", true},        // older counts too
        {"1.0.0.0\n", true},      // not the same text
        {"1.0.1\n1.0.0\n", true}, // only the first line counts
    };
    for (const Case& c : cases) {
        offer(c.content);
        EXPECT_EQ(checkForUpdate(ctx), c.offered) << c.content;
        // The local copy holds exactly the bytes the server sent, whether or not an update was
        // offered.
        QFile copy(localCopy());
        ASSERT_TRUE(copy.open(QIODevice::ReadOnly)) << c.content;
        EXPECT_EQ(copy.readAll(), QByteArray(c.content));
    }
    // On failure, the whole log is printed to show which case logged a failure line.
    EXPECT_TRUE(failures().isEmpty()) << log.lines().join('\n').toStdString();
}

TEST_F(UpdateCheck, FailuresAreLoggedWithTheirReasonAndOfferNothing) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* reason; // a part of the line after the prefix
    };
    // reason is matched with contains, so an empty reason only requires that some text follows the
    // prefix, which the size check enforces.
    const Case cases[] = {
        {"empty file", [&] { offer(""); }, "Файл info.ver пуст"},
        {"blank first line", [&] { offer("   \n1.0.1\n"); }, "В файле info.ver нет номера версии"},
        {"file missing", [&] { QFile::remove(serverFile()); }, ""},
        {"password refused", [&] { qputenv("TAMBLO_CHECK_UPDATE_PASSWORD", "wrong"); }, "530"},
        {"server stopped", [&] { qputenv("TAMBLO_CHECK_UPDATE_PORT", "1"); }, ""},
    };
    for (const Case& c : cases) {
        setCloudEnvironment();
        offer("1.0.1\n");
        // A successful check first leaves a local copy, so each case can show whether the failed
        // check deletes it.
        ASSERT_TRUE(checkForUpdate(ctx)); // a copy from an earlier check
        const int before = static_cast<int>(failures().size());
        c.arrange();
        QElapsedTimer timer;
        timer.start();
        EXPECT_FALSE(checkForUpdate(ctx)) << c.name;
        // Five seconds caps each failure, so a refused password or a closed port must not wait out
        // a long network timeout.
        EXPECT_LT(timer.elapsed(), 5000) << c.name;
        ASSERT_EQ(failures().size(), before + 1) << c.name;
        const QString line = failures().last();
        EXPECT_GT(line.size(), kFailure.size()) << c.name << ": " << line.toStdString();
        EXPECT_TRUE(line.contains(c.reason)) << c.name << ": " << line.toStdString();
        // The logged reason must never contain the configured FTP password.
        EXPECT_FALSE(line.contains(cloudServers().ftpPassword)) << line.toStdString();
        // In these two cases the download itself succeeded, so the copy may stay; only failed
        // transfers must delete it.
        if (QString(c.name) != "empty file" && QString(c.name) != "blank first line") {
            EXPECT_FALSE(QFile::exists(localCopy())) << c.name; // the old copy is gone
        }
    }
}

TEST_F(UpdateCheck, NoUpdateServerNoCheck) {
    // An empty host means there is no server to ask: the call returns false and logs no failure.
    qputenv("TAMBLO_CHECK_UPDATE_HOST", "");
    offer("1.0.1\n");
    EXPECT_FALSE(checkForUpdate(ctx));
    EXPECT_TRUE(failures().isEmpty());
}

// A server that sends without end (or a file of hundreds of megabytes) once filled the memory
// and the data folder.
TEST_F(UpdateCheck, AVersionFileOverTheBoundIsRefusedAndNotKept) {
    // The version line is 6 bytes, so this file is 6 bytes over kVersionFileMaxBytes.
    offer("1.0.1\n" + QByteArray(kVersionFileMaxBytes, '#'));
    EXPECT_FALSE(checkForUpdate(ctx));
    EXPECT_EQ(failures(), QStringList{kFailure + "Файл info.ver больше допустимых 65536 байт"});
    EXPECT_FALSE(QFile::exists(localCopy()));
    // No hidden .tamblo-* temporary file may be left in the data folder after the download is
    // refused.
    EXPECT_TRUE(QDir(path("")).entryList({".tamblo-*"}, QDir::Hidden | QDir::Files).isEmpty());

    // Just under the bound is taken whole.
    offer("1.0.1\n" + QByteArray(kVersionFileMaxBytes - 6, '#'));
    EXPECT_TRUE(checkForUpdate(ctx));
    // 6 bytes of version line plus kVersionFileMaxBytes - 6 padding is exactly the bound, and that
    // size is accepted and kept whole.
    EXPECT_EQ(QFileInfo(localCopy()).size(), kVersionFileMaxBytes);
}

} // namespace
