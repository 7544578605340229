/*
 * Tests safefile, a set of file operations that do not follow symbolic links and act only on
 * regular files. The fixture creates in and out folders and a file "victim" holding "precious",
 * which links point to. Tests then check that the victim is unchanged and that nothing appears
 * where a link points. It covers writeFile and createFile, moveFile (within one file system and
 * across two) with its Moved results, removeFile, and readFile with a size limit.
 */
#include "common/safe_file.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using safefile::Folder;
using safefile::Moved;
using Outcome = safefile::Read::Outcome;

class SafeFile : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(dir.path()).mkpath("out"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("in"));
        // The target of the links made by the tests; its content must stay "precious".
        put("victim", "precious");
    }
    QString at(const QString& relative) const { return dir.filePath(relative); }
    void put(const QString& relative, const QByteArray& content) const {
        QFile f(at(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray content(const QString& relative) const {
        QFile f(at(relative));
        // "<missing>" tells an absent file apart from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void link(const QString& target, const QString& relative) const {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(at(relative)).constData()),
                  0);
    }
    bool isLink(const QString& relative) const { return QFileInfo(at(relative)).isSymLink(); }
    // Entries of a folder, hidden ones too: no temporary file may be left behind.
    QStringList entries(const QString& relative) const {
        // Hidden and system entries are listed too, so a leftover temporary file would show up.
        return QDir(at(relative))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    TempDataDir dir;
};

TEST_F(SafeFile, WritesAFileWholeAndReplacesOnlyARegularFile) {
    QString error;
    ASSERT_TRUE(safefile::writeFile(at("out"), "a.log", "first", &error)) << error.toStdString();
    // The second write replaces the first in full.
    ASSERT_TRUE(safefile::writeFile(at("out"), "a.log", "second", &error));
    EXPECT_EQ(content("out/a.log"), "second");

    // A link to a file, a link to nowhere, a folder: none is written through or replaced.
    link(at("victim"), "out/b.log");
    // This link points nowhere; writing through it would create created-by-link.
    link(at("created-by-link"), "out/c.log");
    ASSERT_TRUE(QDir(at("out")).mkdir("d.log"));
    for (const char* name : {"b.log", "c.log", "d.log"}) {
        error.clear();
        EXPECT_FALSE(safefile::writeFile(at("out"), name, "bad", &error)) << name;
        EXPECT_FALSE(error.isEmpty()) << name;
    }
    EXPECT_EQ(content("victim"), "precious");
    EXPECT_FALSE(QFile::exists(at("created-by-link")));
    EXPECT_TRUE(isLink("out/b.log"));
    EXPECT_TRUE(isLink("out/c.log"));
    // The refused writes replaced none of the links or the folder and left no temporary files.
    EXPECT_EQ(entries("out"), (QStringList{"a.log", "b.log", "c.log", "d.log"}));

    bool exists = false;
    // createFile refuses an existing name, reports it through exists, and leaves the content as it
    // was.
    EXPECT_FALSE(safefile::createFile(at("out"), "a.log", "third", &exists, &error));
    EXPECT_TRUE(exists);
    EXPECT_EQ(content("out/a.log"), "second");
    ASSERT_TRUE(safefile::createFile(at("out"), "key", "k", &exists, &error));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(at("out/key")).constData(), &st), 0);
    // No permission bits for group or others.
    EXPECT_EQ(st.st_mode & 077, 0u); // the owner's alone
}

TEST_F(SafeFile, MovesARegularFileReplacingNothing) {
    const Folder in(at("in"));
    const Folder out(at("out"));
    QString error;
    put("in/ch_1.txt", "one");
    EXPECT_EQ(safefile::moveFile(in, "ch_1.txt", out, "ch_1.txt", &error), Moved::Done);
    EXPECT_EQ(content("out/ch_1.txt"), "one");
    EXPECT_FALSE(QFile::exists(at("in/ch_1.txt")));

    // A link of that name in the target counts as taken: the move writes nothing through it.
    put("in/ch_2.txt", "two");
    link(at("victim"), "out/ch_2.txt");
    // A link with the target's name counts as an existing file, so nothing is written through it
    // and the source stays.
    EXPECT_EQ(safefile::moveFile(in, "ch_2.txt", out, "ch_2.txt", &error), Moved::TargetExists);
    EXPECT_EQ(content("victim"), "precious");
    EXPECT_EQ(content("in/ch_2.txt"), "two");

    // A link is not moved, whatever it points to.
    link(at("victim"), "in/ch_3.txt");
    // A link as the source gives Failed, and both the link and the target folder stay unchanged.
    EXPECT_EQ(safefile::moveFile(in, "ch_3.txt", out, "ch_3.txt", &error), Moved::Failed);
    EXPECT_TRUE(isLink("in/ch_3.txt"));
    EXPECT_FALSE(QFile::exists(at("out/ch_3.txt")));

    // removeFile deletes the link itself, not the file it points to.
    EXPECT_TRUE(safefile::removeFile(in, "ch_3.txt", &error)); // the link, not its target
    EXPECT_EQ(content("victim"), "precious");
    // Removing a name that is already gone still counts as success.
    EXPECT_TRUE(safefile::removeFile(in, "ch_3.txt", &error)); // gone already
}

TEST_F(SafeFile, MovesAcrossFileSystemsThroughACopy) {
    // /dev/shm is usually a separate file system; the test is skipped when both folders have the
    // same st_dev.
    QTemporaryDir other(QStringLiteral("/dev/shm/tamblo-test-XXXXXX"));
    struct stat here {};
    struct stat there {};
    if (!other.isValid() || ::stat(QFile::encodeName(at("in")).constData(), &here) != 0 ||
        ::stat(QFile::encodeName(other.path()).constData(), &there) != 0 ||
        here.st_dev == there.st_dev) {
        GTEST_SKIP() << "no second file system at /dev/shm";
    }
    const Folder in(at("in"));
    const Folder archive(other.path());
    QString error;
    put("in/ch_1.txt", QByteArray(200000, 'x'));
    // rename cannot cross devices, so this move must copy the 200000 bytes and then delete the
    // source.
    ASSERT_EQ(safefile::moveFile(in, "ch_1.txt", archive, "ch_1.txt", &error), Moved::Done)
        << error.toStdString();
    EXPECT_FALSE(QFile::exists(at("in/ch_1.txt")));
    QFile moved(QDir(other.path()).filePath("ch_1.txt"));
    ASSERT_TRUE(moved.open(QIODevice::ReadOnly));
    EXPECT_EQ(moved.readAll(), QByteArray(200000, 'x'));

    put("in/ch_1.txt", "again");
    EXPECT_EQ(safefile::moveFile(in, "ch_1.txt", archive, "ch_1.txt", &error), Moved::TargetExists);
    EXPECT_EQ(content("in/ch_1.txt"), "again");
    // The refused second move left only the first file, with no partial copy beside it.
    EXPECT_EQ(
        QDir(other.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).size(),
        1);
}

TEST_F(SafeFile, ReadsOnlyRegularFilesAndNoMoreThanTheLimit) {
    const Folder in(at("in"));
    put("in/small.txt", "12345");
    link(at("victim"), "in/link.txt");
    // Opening a FIFO for reading blocks until a writer appears, so readFile must check the file
    // type before opening.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("in/fifo.txt")).constData(), 0600), 0);
    // Sparse: four gigabytes that take no room and must take no time.
    {
        QFile big(at("in/big.txt"));
        ASSERT_TRUE(big.open(QIODevice::WriteOnly));
        // Extending a new empty file leaves a hole, so the 4 GiB file uses no disk blocks.
        ASSERT_TRUE(big.resize(qint64(4) << 30));
    }
    struct Case {
        const char* name;
        qint64 limit;
        Outcome outcome;
        QByteArray content;
    };
    // The limit is inclusive: 5 bytes with limit 5 is Done, and limit 4 gives TooLarge.
    const Case cases[] = {
        {"small.txt", 5, Outcome::Done, "12345"},
        {"small.txt", 4, Outcome::TooLarge, {}},
        {"link.txt", 100, Outcome::NotRegular, {}},
        {"fifo.txt", 100, Outcome::NotRegular, {}}, // never opened: no wait for a writer
        {"big.txt", 1 << 20, Outcome::TooLarge, {}},
        {"none.txt", 100, Outcome::Missing, {}},
    };
    for (const Case& c : cases) {
        const safefile::Read read = safefile::readFile(in, c.name, c.limit);
        EXPECT_EQ(read.outcome, c.outcome) << c.name;
        EXPECT_EQ(read.content, c.content) << c.name;
    }
    // size is reported even for TooLarge, taken from the file's metadata without reading 4 GiB.
    EXPECT_EQ(safefile::readFile(in, "big.txt", 1 << 20).size, qint64(4) << 30);
}

} // namespace
