/*
 * Tests a MonitorWindow bound to a MonitorLog and a save path. Lines already in the log, and lines
 * appended later, even from another thread, show in order in a read-only view capped at
 * MonitorLog::kMaxViewLines. The context menu has a fixed order and emits start and stop requests,
 * and closing the window only hides it. Saving either writes the log in CP1251 and empties it, or
 * reports an error and keeps everything. Each test gets a fresh temporary folder, an empty log and
 * a save path inside that folder, and checks on the view wait with processUntil instead of reading
 * it right after an append.
 */
#include "common/cp1251.h"
#include "common/monitor_log.h"
#include "support/temp_dir.h"
#include "ui/monitor_window.h"
#include "ui_test_support.h"

#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Flattens a menu to the texts of its actions, writing "-" for each separator, so a whole menu
// layout can be compared as one list.
QStringList menuTexts(const QMenu* menu) {
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

// Splits the view's text on newlines; an empty view gives a list holding one empty string, not an
// empty list.
QStringList viewLines(const MonitorWindow& window) {
    return window.view()->toPlainText().split(QLatin1Char('\n'));
}

class MonitorWindowTest : public ::testing::Test {
protected:
    TempDataDir dir;
    MonitorLog log;
    // Built from dir, which works because dir is declared first and members are initialised in
    // declaration order.
    QString savePath = dir.filePath("monitor.log");
};

TEST_F(MonitorWindowTest, ShowsEarlierLinesThenLinesFromTheWorkThreadInOrder) {
    log.append("Подключен драйвер Штрих-М");
    // A line holding only a space still becomes a line of its own in the view.
    log.append(" ");
    MonitorWindow window(&log, savePath);
    EXPECT_TRUE(window.view()->isReadOnly());
    EXPECT_EQ(viewLines(window), QStringList({"Подключен драйвер Штрих-М", " "}));

    // 500 appends come from a second thread; joining it first means every line is in the log
    // before the wait starts.
    std::thread worker([this] {
        for (int i = 0; i < 500; ++i) {
            log.append(QString::number(i));
        }
    });
    worker.join();
    // The 2 earlier lines plus 500 from the thread make 502 blocks, so the first line from the
    // thread lands at index 2 and the last one is 499.
    ASSERT_TRUE(processUntil([&] { return window.view()->blockCount() == 502; }));
    const QStringList lines = viewLines(window);
    EXPECT_EQ(lines.at(2), "0");
    EXPECT_EQ(lines.last(), "499");
}

TEST_F(MonitorWindowTest, ViewStaysBoundedWhenTheLogRunsLong) {
    MonitorWindow window(&log, savePath);
    // This is 1000 more lines than the view keeps; once the last one shows, the block count must
    // equal the cap, so the older lines were dropped.
    const int total = MonitorLog::kMaxViewLines + 1000;
    for (int i = 0; i < total; ++i) {
        log.append(QString::number(i));
    }
    ASSERT_TRUE(
        processUntil([&] { return viewLines(window).last() == QString::number(total - 1); }));
    EXPECT_EQ(window.view()->blockCount(), MonitorLog::kMaxViewLines);
}

TEST_F(MonitorWindowTest, ContextMenuOrderAndCommands) {
    MonitorWindow window(&log, savePath);
    EXPECT_EQ(window.windowTitle(), "Монитор");
    EXPECT_EQ(
        menuTexts(window.contextMenu()),
        QStringList({"Монитор", "-", "Запустить", "Остановить", "-", "Сохранить лог монитора"}));
    EXPECT_EQ(window.view()->contextMenuPolicy(), Qt::CustomContextMenu)
        << "the view's own edit menu would hide the monitor's";

    QSignalSpy starts(&window, &MonitorWindow::startServiceRequested);
    QSignalSpy stops(&window, &MonitorWindow::stopServiceRequested);
    const QList<QAction*> actions = window.contextMenu()->actions();
    // Index 2 is Запустить and index 3 is Остановить, as the layout checked above shows; each
    // trigger emits its own signal once.
    actions.at(2)->trigger();
    actions.at(3)->trigger();
    EXPECT_EQ(starts.count(), 1);
    EXPECT_EQ(stops.count(), 1);

    ASSERT_FALSE(window.isVisible());
    // Index 0 is the title item Монитор, and triggering it shows the hidden window.
    actions.at(0)->trigger();
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MonitorWindowTest, ClosingOnlyHides) {
    log.append("строка");
    MonitorWindow window(&log, savePath);
    window.showMonitor();
    QSignalSpy closed(&window, &MonitorWindow::closedByUser);
    EXPECT_FALSE(window.close()) << "the close is refused so the window lives on";
    // The window ends hidden and closedByUser fires once; showing it again finds the line from
    // before the close.
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(closed.count(), 1);
    window.showMonitor();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(viewLines(window), QStringList({"строка"}));
}

// After the second save the file holds only the second line, in CP1251 and ending in CRLF, so a
// save replaces what an earlier save wrote; the view ends empty and the log holds no lines.
TEST_F(MonitorWindowTest, SavingTwiceKeepsOnlyTheLinesSinceTheFirstSave) {
    MonitorWindow window(&log, savePath);
    log.append("Начало работы - 01.02.2024 - 10:00:00");
    window.saveLog();
    log.append("Остановили работу службы - 01.02.2024 - 10:05:00");
    window.saveLog();
    ASSERT_TRUE(processUntil([&] { return window.view()->toPlainText().isEmpty(); }));

    QFile file(savePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(),
              cp1251::encode(QStringLiteral("Остановили работу службы - 01.02.2024 - 10:05:00")) +
                  "\r\n");
    EXPECT_EQ(log.lineCount(), 0);
}

TEST_F(MonitorWindowTest, FailedSaveShowsTheErrorAndKeepsTheLog) {
    CapturedMessages messages;
    // The save path points into a folder that does not exist, so the save must fail.
    MonitorWindow window(&log, dir.filePath("no-such-folder/monitor.log"));
    log.append("строка");
    ASSERT_TRUE(processUntil([&] { return window.view()->toPlainText() == "строка"; }));

    window.saveLog();
    // Runs pending events before the captured message boxes are counted.
    QCoreApplication::processEvents();

    // Expects exactly one critical message that names the missing folder, while both the view and
    // the log still hold the line.
    ASSERT_EQ(messages.all().size(), 1u);
    EXPECT_EQ(messages.all()[0].icon, QMessageBox::Critical);
    EXPECT_TRUE(messages.all()[0].text.contains("no-such-folder"))
        << messages.all()[0].text.toStdString();
    EXPECT_EQ(window.view()->toPlainText(), "строка");
    EXPECT_EQ(log.lines(), QStringList({"строка"}));
}

} // namespace
