#include "checkd_fixture.h"
#include "db/stored_secrets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <sys/stat.h>
#include <unistd.h>

namespace e2e {
namespace {

mode_t modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 07777;
}

// The database holds cashiers' passwords and customers' contacts: whatever umask the server
// was started with, its files are the user's alone, and nothing it makes is open to others.
TEST(DataFolderModes, HoldWhateverTheUmaskTheServerWasStartedWith) {
    const mode_t saved = ::umask(022);
    TempDataDir tmp;
    DataFolder data(tmp.filePath("data"));
    // Folders an earlier version made with the system's defaults.
    ASSERT_TRUE(QDir().mkpath(data.filePath("out")));
    ::chmod(QFile::encodeName(data.path()).constData(), 0755);
    ::chmod(QFile::encodeName(data.filePath("out")).constData(), 0755);
    ASSERT_TRUE(data.init());
    ASSERT_TRUE(data.setIni("Interval", 1));
    CheckdProcess server;
    ASSERT_TRUE(server.start(data.path()));
    ::umask(saved);
    ASSERT_TRUE(server.waitForLine(kStartupDone)) << server.transcript();
    data.dropInput("ch_1.txt", oneItemReceipt(10, "1"));
    ASSERT_TRUE(server.waitUntil([&] { return data.exists("out/ch_1.log"); }))
        << server.transcript();

    for (const char* file : {"db.sqlite", "db.sqlite-wal", "db.sqlite-shm"}) {
        EXPECT_EQ(modeOf(data.filePath(file)), 0600u) << file;
    }
    for (const char* folder :
         {"", "in", "out", "archive", "z", "web", "mobile", "logs", "registrars"}) {
        EXPECT_EQ(modeOf(data.filePath(folder)), 0750u) << folder;
    }
    EXPECT_EQ(modeOf(data.filePath("out/ch_1.log")), 0640u);
    const QStringList logs = QDir(data.filePath("logs")).entryList(QDir::Files);
    ASSERT_FALSE(logs.isEmpty());
    EXPECT_EQ(modeOf(data.filePath("logs/" + logs.first())), 0640u);
    for (const QString& file : QDir(data.filePath("registrars")).entryList(QDir::Files)) {
        EXPECT_EQ(modeOf(data.filePath("registrars/" + file)) & 07, 0u) << file.toStdString();
    }
    EXPECT_EQ(server.stop(), 0);
}

// Once a link in out/ and one bad receipt destroyed the database and the print journal.
TEST_F(CheckdTest, ALinkInTheResultFolderCannotDestroyTheDatabase) {
    ASSERT_EQ(::symlink("../db.sqlite", QFile::encodeName(m_data.filePath("out/ch_db.log"))), 0);
    startServer();
    // For a registrar that does not exist: answered -1, with a field of the file in the log.
    m_data.dropInput("ch_db.txt", receiptFile({"head|7|DB|0||0||0||", "goods|1|x|1|1|1|4|0|1||4|1",
                                               "end|1|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0"}));
    ASSERT_TRUE(m_server.waitForLine("Невозможно записать файл с результатом пробития чека."))
        << m_server.transcript();
    m_data.dropInput("ch_2.txt", oneItemReceipt(11, "2"));
    ASSERT_TRUE(m_server.waitUntil([&] { return m_data.exists("out/ch_2.log"); }))
        << m_server.transcript();
    EXPECT_EQ(m_data.readFile("out/ch_2.log"), resultFileBytes(0, "Чек пробит успешно"));
    EXPECT_TRUE(QFileInfo(m_data.filePath("out/ch_db.log")).isSymLink());
    EXPECT_EQ(m_data.scalar(R"(SELECT COUNT(*) FROM "HeadCheck")").toInt(), 1);
    EXPECT_EQ(m_data.scalar("PRAGMA integrity_check").toString(), "ok");
}

// Secrets go in through standard input only, are stored enciphered, and one written into the
// table in clear is refused with a line saying how to store it.
TEST_F(CheckdTest, SecretsAreSetFromStandardInputAndNeverTakenInClear) {
    const QStringList command{"--data-dir", m_data.path(), "secrets", "set"};
    const ToolRun set =
        runTool("tamblo-checkd", command + QStringList{"CLOUD_PASSWORD"}, "облачный-пароль\n");
    ASSERT_EQ(set.exitCode, 0) << set.err.constData();
    EXPECT_TRUE(QString::fromUtf8(set.out).startsWith("Секрет CLOUD_PASSWORD сохранён"))
        << set.out.constData();
    const QString stored =
        m_data.scalar(R"(SELECT "value" FROM "deployment" WHERE "name" = 'CLOUD_PASSWORD')")
            .toString();
    EXPECT_TRUE(stored.startsWith("enc2:")) << stored.toStdString();

    // Never from the command line, where every user sees it.
    EXPECT_EQ(runTool("tamblo-checkd", command + QStringList{"CLOUD_PASSWORD", "s3cret"}).exitCode,
              2);
    EXPECT_EQ(runTool("tamblo-checkd", command + QStringList{"CLOUD_USER"}, "x\n").exitCode, 2);
    EXPECT_EQ(runTool("tamblo-checkd", command + QStringList{"ADMIN_PASSWORD"}, "abc\n").exitCode,
              1);

    ASSERT_TRUE(m_data.exec(R"(INSERT INTO "deployment" ("name", "value")
                                VALUES ('UPDATE_PASSWORD', 'written-by-hand'))"));
    const ToolRun list = runTool("tamblo-checkd", {"--data-dir", m_data.path(), "secrets", "list"});
    ASSERT_EQ(list.exitCode, 0) << list.err.constData();
    const QString listed = QString::fromUtf8(list.out);
    EXPECT_TRUE(listed.contains(QRegularExpression("CLOUD_PASSWORD +задан\n")))
        << listed.toStdString();
    EXPECT_TRUE(
        listed.contains(QRegularExpression("UPDATE_PASSWORD +открытым текстом: не используется")))
        << listed.toStdString();
    EXPECT_FALSE(listed.contains("облачный-пароль"));

    startServer();
    EXPECT_GE(m_server.count(clearSecretLine("UPDATE_PASSWORD")), 1) << m_server.transcript();
    for (const QString& line : m_server.lines()) {
        EXPECT_FALSE(line.contains("written-by-hand") || line.contains("облачный-пароль"))
            << line.toStdString();
    }
}

} // namespace
} // namespace e2e
