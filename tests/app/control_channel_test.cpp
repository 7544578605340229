#include "app/control_channel.h"
#include "app/engine.h"
#include "common/data_dir.h"
#include "common/monitor_log.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <future>
#include <gtest/gtest.h>

namespace {

// The client side runs on a thread of its own: it blocks while the server, on this thread's
// event loop, answers.
template <class F> auto offThread(F f) {
    auto future = std::async(std::launch::async, std::move(f));
    while (future.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return future.get();
}

struct Asked {
    AskOutcome outcome;
    QJsonObject answer;
    QString error;
};

Asked ask(const QString& dir, const QJsonObject& request) {
    return offThread([dir, request] {
        Asked a;
        a.outcome = askServer(dir, request, 20000, &a.answer, &a.error);
        return a;
    });
}

class ControlChannel : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(datadir::prepare(dir.path(), &error));
    }
    TempDataDir dir;
    MonitorLog log;
};

TEST_F(ControlChannel, AnswersStatusAndReloadAndRefusesWhatItDoesNotKnow) {
    Engine engine(dir.path(), &log, TickSteps{});
    ControlServer control(dir.path(), &engine);
    QString error;
    ASSERT_EQ(control.listen(&error), ControlServer::Outcome::Listening) << error.toStdString();
    engine.start();

    const Asked status = ask(dir.path(), {{"command", "status"}, {"registrars", true}});
    ASSERT_EQ(status.outcome, AskOutcome::Answered) << status.error.toStdString();
    const QJsonObject s = status.answer["status"].toObject();
    EXPECT_TRUE(s["running"].toBool());
    EXPECT_EQ(s["dataDir"].toString(), dir.path());
    EXPECT_TRUE(s["registrars"].toArray()[0].toObject()["reachable"].toBool());

    EXPECT_EQ(ask(dir.path(), {{"command", "reload"}}).outcome, AskOutcome::Answered);
    const Asked bogus = ask(dir.path(), {{"command", "bogus"}});
    EXPECT_EQ(bogus.outcome, AskOutcome::Failed);
    EXPECT_EQ(bogus.error, "unknown command: bogus");

    const QByteArray garbage = offThread([&] {
        QLocalSocket socket;
        socket.connectToServer(controlSocketPath(dir.path()));
        socket.waitForConnected(2000);
        socket.write("not json\n");
        socket.waitForBytesWritten(2000);
        while (!socket.canReadLine() && socket.waitForReadyRead(5000)) {
        }
        return socket.readLine();
    });
    EXPECT_EQ(garbage, "{\"error\":\"bad request\",\"ok\":false}\n");

    // One server per data folder.
    Engine other(dir.path(), &log, TickSteps{});
    ControlServer second(dir.path(), &other);
    EXPECT_EQ(second.listen(&error), ControlServer::Outcome::AlreadyRunning);
    EXPECT_TRUE(error.contains("уже работает другой сервер (pid " +
                               QString::number(QCoreApplication::applicationPid()) + ")"))
        << error.toStdString();

    control.close();
    engine.shutdown();
    EXPECT_EQ(ask(dir.path(), {{"command", "status"}}).outcome, AskOutcome::NoServer);
    EXPECT_FALSE(QFile::exists(controlSocketPath(dir.path())));
}

TEST_F(ControlChannel, ALockFileLeftByAKilledServerDoesNotKeepTheNextOneOut) {
    // What a server killed between creating its lock file and writing into it leaves behind.
    QFile left(QDir(dir.path()).filePath("tamblo-checkd.lock"));
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    Engine engine(dir.path(), &log, TickSteps{});
    ControlServer control(dir.path(), &engine);
    QString error;
    EXPECT_EQ(control.listen(&error), ControlServer::Outcome::Listening) << error.toStdString();
}

TEST(ControlSocketPath, LivesInTheDataFolderUnlessThatPathIsTooLong) {
    EXPECT_EQ(controlSocketPath("/var/lib/tamblo-check"),
              "/var/lib/tamblo-check/tamblo-checkd.sock");
    const QString deep = "/srv/" + QString(120, u'd');
    const QString path = controlSocketPath(deep);
    EXPECT_TRUE(path.startsWith(QDir::tempPath() + "/tamblo-checkd-")) << path.toStdString();
    EXPECT_EQ(path, controlSocketPath(deep + "/")); // the same folder, the same socket
}

} // namespace
