#include "check_files_fixture.h"
#include "exchange/correction_files.h"
#include "exchange/report_files.h"

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The exchange folders belong to the senders as much as to the server: what a sender puts
// there (links, devices, huge files) never makes the server write elsewhere, read what it
// should not, or stop.
class ExchangeFolders : public CheckFiles {
protected:
    void SetUp() override {
        CheckFiles::SetUp();
        QFile victim(path("victim"));
        ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
        victim.write(kReceipt); // a receipt, were it ever read
    }
    void link(const QString& target, const QString& relative) const {
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(path(relative)).constData()),
                  0);
    }
    void sparse(const QString& relative, qint64 size) const {
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(size));
    }
    void scan() {
        ScanHandlers handlers;
        handlers.reports = &Run_report_files;
        handlers.corrections = &Run_correction_files;
        Scan_folder(ctx, handlers);
    }
};

TEST_F(ExchangeFolders, ALinkInTheResultOrArchiveFolderIsNeverWrittenThrough) {
    // The answer to a receipt for no registrar would have overwritten the database.
    link("../db.sqlite", "out/ch_db.log");
    drop("ch_db.txt", QByteArray(kReceipt).replace("head|1|", "head|9|"));
    // The archive's name for a printed file points at another file.
    link(path("victim"), "archive/ch_1.txt");
    drop("ch_1.txt", kReceipt);
    scan();

    EXPECT_TRUE(QFileInfo(path("out/ch_db.log")).isSymLink());
    EXPECT_TRUE(logHas("Невозможно записать файл с результатом пробития чека."));
    QFile db(path("db.sqlite"));
    ASSERT_TRUE(db.open(QIODevice::ReadOnly));
    EXPECT_TRUE(db.read(16).startsWith("SQLite format 3"));
    EXPECT_EQ(scalar(R"(SELECT COUNT(*) FROM "POS")").toInt(), 1);

    EXPECT_EQ(read("out/ch_1.log"), answer(0, "Чек пробит успешно"));
    EXPECT_TRUE(logHas("Файл чека - " + path("archive/ch_1.txt") + " уже есть в архиве"));
    EXPECT_FALSE(inInput("ch_1.txt"));
    EXPECT_EQ(read("victim"), kReceipt);
    EXPECT_EQ(heads(), 1);
}

TEST_F(ExchangeFolders, LinksAndDevicesNamedAsInputAreRefusedOnceAndLeftAlone) {
    link(path("victim"), "in/ch_link.txt");
    link(path("victim"), "in/crr_link.txt");
    ASSERT_EQ(::mkfifo(QFile::encodeName(path("in/ch_fifo.txt")).constData(), 0600), 0);
    scan();
    scan(); // said once while it stays
    for (const char* name : {"ch_link.txt", "crr_link.txt", "ch_fifo.txt"}) {
        EXPECT_EQ(logCount(QString::fromUtf8("Файл - ") + name +
                           " не обычный файл (ссылка или устройство): не читаем, оставляем в "
                           "папке"),
                  1)
            << name;
        EXPECT_TRUE(QFileInfo(path("in/") + name).exists() ||
                    QFileInfo(path("in/") + name).isSymLink())
            << name;
    }
    EXPECT_EQ(fiscalReceipts(), 0);
    EXPECT_EQ(heads(), 0);
    EXPECT_EQ(QDir(path("out")).entryList(QDir::Files).size(), 0);
    EXPECT_EQ(read("victim"), kReceipt);
}

TEST_F(ExchangeFolders, AFileOverTheLimitIsAnsweredAndPutAsideAndPollingGoesOn) {
    const QString limit = "Файл больше допустимого размера - 1048576 байт (настройка "
                          "INPUT_MAX_BYTES). Файл не обработан";
    // Four gigabytes that take no room: reading one whole would take the memory and the time.
    for (const char* name : {"ch_big.txt", "rep_big.txt", "crr_big.txt"}) {
        sparse(QString("in/") + name, qint64(4) << 30);
    }
    drop("ch_next.txt", kReceipt);
    scan();
    for (const char* name : {"ch_big", "rep_big", "crr_big"}) {
        EXPECT_EQ(read(QString("out/") + name + ".log"), answer(-1, limit.toUtf8().constData()))
            << name;
        EXPECT_FALSE(inInput(QString(name) + ".txt")) << name;
        EXPECT_EQ(QFileInfo(path("in/refused/") + name + ".txt").size(), qint64(4) << 30) << name;
    }
    EXPECT_TRUE(logHas("Файл - ch_big.txt размером 4294967296 байт больше допустимого - 1048576 "
                       "байт (настройка INPUT_MAX_BYTES). Файл не обработан"));
    EXPECT_TRUE(logHas("Файл перенесён в " + path("in/refused/ch_big.txt")));
    EXPECT_EQ(read("out/ch_next.log"), answer(0, "Чек пробит успешно"));
    EXPECT_EQ(heads(), 1);

    // Another of the same name goes aside under a name of its own; a smaller limit holds too.
    sparse("in/ch_big.txt", 5000);
    qputenv("TAMBLO_CHECK_INPUT_MAX_BYTES", "4096");
    scan();
    qunsetenv("TAMBLO_CHECK_INPUT_MAX_BYTES");
    EXPECT_EQ(QFileInfo(path("in/refused/ch_big.txt.1")).size(), 5000);
    EXPECT_TRUE(read("out/ch_big.log").contains("4096"));
}

// A file name with a line break: the log line that reads it stays one line, and the answer
// has its two lines.
TEST_F(ExchangeFolders, ALineBreakInAFileNameForgesNoLine) {
    const QString name = "ch_1\nОтложенный чек пробит успешно..txt";
    drop(name, QByteArray(kReceipt).replace("head|1|", "head|9|"));
    scan();
    EXPECT_TRUE(logHas("Считываем данные из файла - ch_1\\nОтложенный чек пробит успешно..txt"));
    EXPECT_FALSE(logHas("Отложенный чек пробит успешно..txt"));
    EXPECT_EQ(cp1251::decode(read("out/" + name.left(name.size() - 4) + ".log")).count("\r\n"), 2);
}

} // namespace
