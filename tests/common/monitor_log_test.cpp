#include "common/cp1251.h"
#include "common/monitor_log.h"
#include "support/temp_dir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The one daily file of the log in dir/logs; empty while there is none or more than one.
QByteArray dailyFile(const TempDataDir& dir) {
    const QStringList files = QDir(dir.filePath("logs")).entryList(QDir::Files);
    return files.size() == 1 ? readAll(dir.filePath("logs/" + files[0])) : QByteArray();
}

TEST(MonitorLog, SaveWritesWindows1251WithCrLfAndEmptiesTheView) {
    TempDataDir dir;
    MonitorLog log(dir.filePath("logs"));
    log.append(QString::fromUtf8("Первая"));
    log.append("second");
    const QString path = dir.filePath("monitor.log");
    ASSERT_TRUE(log.saveTo(path));
    EXPECT_EQ(readAll(path), cp1251::encodeLines({QString::fromUtf8("Первая"), "second"}));
    EXPECT_EQ(log.lineCount(), 0);

    // A second save holds only what came after the first.
    log.append("third");
    ASSERT_TRUE(log.saveTo(path));
    EXPECT_EQ(readAll(path), QByteArray("third\r\n"));

    // The daily file keeps every line.
    const QStringList files = QDir(dir.filePath("logs")).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(readAll(dir.filePath("logs/" + files[0])),
              QString::fromUtf8("Первая\nsecond\nthird\n").toUtf8());
}

// The view is bounded, and a process without a window keeps none; the daily file has every
// line either way.
TEST(MonitorLog, TheViewKeepsTheNewestLinesItIsGivenAndTheDailyFileEveryLine) {
    for (const int viewLines : {0, 2}) {
        TempDataDir dir;
        MonitorLog log(dir.filePath("logs"), false, viewLines);
        for (const char* line : {"one", "two", "three"})
            log.append(line);
        EXPECT_EQ(log.lines(), viewLines == 0 ? QStringList() : QStringList({"two", "three"}))
            << viewLines;
        const QStringList files = QDir(dir.filePath("logs")).entryList(QDir::Files);
        ASSERT_EQ(files.size(), 1) << viewLines;
        EXPECT_EQ(readAll(dir.filePath("logs/" + files[0])), "one\ntwo\nthree\n") << viewLines;
    }
}

TEST(MonitorLog, DailyFileGetsALineAtOnceOutsideABatchAndABatchsLinesWhenTheLastEnds) {
    TempDataDir dir;
    MonitorLog log(dir.filePath("logs"));
    const auto daily = [&] { return dailyFile(dir); };
    log.append("start-up");
    EXPECT_EQ(daily(), "start-up\n");
    {
        const MonitorLog::Batch job(log);
        log.append("job");
        {
            const MonitorLog::Batch nested(log);
            log.append("nested job");
        }
        std::thread([&log] { log.append("from another thread"); }).join();
        EXPECT_EQ(daily(), "start-up\n") << "a job's lines are written together";
    }
    EXPECT_EQ(daily(), "start-up\njob\nnested job\nfrom another thread\n");
    // No job running, as while polling is off: a line from anywhere is in the file at once.
    std::thread([&log] { log.append("request refused"); }).join();
    EXPECT_EQ(daily(), "start-up\njob\nnested job\nfrom another thread\nrequest refused\n");
}

TEST(MonitorLog, AGroupsLinesComeTogetherWhenItEndsAndReachTheFileAtOnce) {
    TempDataDir dir;
    MonitorLog log(dir.filePath("logs"));
    const auto daily = [&] { return dailyFile(dir); };
    {
        const MonitorLog::Group receipt(log);
        log.append("receipt 1: read");
        // Another registrar's lane, meanwhile, in a group of its own.
        std::thread([&log] {
            const MonitorLog::Group other(log);
            log.append("receipt 2: read");
            log.append("receipt 2: printed");
        }).join();
        {
            const MonitorLog::Group nested(log); // ends with the outer one
            log.append("receipt 1: printed");
        }
        EXPECT_EQ(log.lines(), QStringList({"receipt 2: read", "receipt 2: printed"}));
    }
    EXPECT_EQ(log.lines(), QStringList({"receipt 2: read", "receipt 2: printed", "receipt 1: read",
                                        "receipt 1: printed"}));
    EXPECT_EQ(daily(),
              "receipt 2: read\nreceipt 2: printed\nreceipt 1: read\nreceipt 1: printed\n");
    // A line of no group reaches the log at once.
    log.append("request refused");
    EXPECT_EQ(log.lineCount(), 5);
}

TEST(MonitorLog, FailedSaveKeepsTheView) {
    MonitorLog log;
    log.append("kept");
    QString error;
    EXPECT_FALSE(log.saveTo("/nonexistent-folder/monitor.log", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(log.lines(), QStringList{"kept"});
}

TEST(MonitorLog, ViewIsBoundedAndKeepsOrderAcrossThreads) {
    MonitorLog log;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&log, t] {
            for (int i = 0; i < MonitorLog::kMaxViewLines / 2; ++i) {
                log.append(QString::number(t) + ":" + QString::number(i));
            }
        });
    }
    for (auto& th : threads) {
        th.join();
    }
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), MonitorLog::kMaxViewLines);
    // Each thread's lines stay in the order it appended them.
    std::array<int, 4> last{-1, -1, -1, -1};
    for (const QString& line : lines) {
        const int t = line.section(':', 0, 0).toInt();
        const int i = line.section(':', 1, 1).toInt();
        EXPECT_GT(i, last[static_cast<size_t>(t)]);
        last[static_cast<size_t>(t)] = i;
    }
}

} // namespace

namespace {

// A file name with a line break must not write a false line of the system's own.
TEST(MonitorLog, ALineBreakInAQuotedNameStaysInItsLine) {
    TempDataDir dir;
    MonitorLog log(dir.filePath("logs"));
    log.append("Считываем данные из файла - ch_1\nОтложенный чек пробит успешно..txt");
    EXPECT_EQ(log.lines(),
              QStringList{"Считываем данные из файла - ch_1\\nОтложенный чек пробит успешно..txt"});
    EXPECT_FALSE(log.contains("Отложенный чек пробит успешно..txt"));
    const QStringList files = QDir(dir.filePath("logs")).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(readAll(dir.filePath("logs/" + files[0])).count('\n'), 1);
}

} // namespace
