/*
 * Drives the control server end to end. A ControlServer bound to an Engine listens on a socket in
 * the data folder, and askServer, run on another thread by ask(), sends it one JSON request and
 * sorts the reply into an AskOutcome. The server answers on this thread's event loop, so every
 * client call goes through offThread, which keeps that loop turning while the client blocks. The
 * tests cover the commands, a malformed line, a second server on the same folder, a stale lock
 * file and long folder paths. As root, they also cover peers and sockets that belong to another
 * user.
 */
#include "app/control_channel.h"
#include "app/engine.h"
#include "common/data_dir.h"
#include "common/monitor_log.h"
#include "support/temp_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocalSocket>
#include <cstring>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The client side runs on a thread of its own: it blocks while the server, on this thread's
// event loop, answers.
template <class F> auto offThread(F f) {
    // std::launch::async forces a new thread; a deferred task would run inside get() on this
    // thread and block the very loop the server needs.
    auto future = std::async(std::launch::async, std::move(f));
    // Polling in 10 ms slices lets queued socket events reach the server between checks; without
    // processEvents the client would wait out its whole timeout for an answer that never comes.
    while (future.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return future.get();
}

// Everything askServer reports for one request: the outcome, the parsed answer and the error text.
struct Asked {
    AskOutcome outcome;
    QJsonObject answer;
    QString error;
};

Asked ask(const QString& dir, const QJsonObject& request) {
    return offThread([dir, request] {
        Asked a;
        // 20000 is the client's time limit passed to askServer; dir and request are captured as
        // copies, so the worker thread touches none of the caller's objects.
        a.outcome = askServer(dir, request, 20000, &a.answer, &a.error);
        return a;
    });
}

class ControlChannel : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        // prepare must succeed before any test builds its engine and server on this folder.
        ASSERT_TRUE(datadir::prepare(dir.path(), &error));
    }
    // dir and log outlive every Engine and ControlServer declared in a test body, since members
    // are destroyed after the test's locals.
    TempDataDir dir;
    MonitorLog log;
};

TEST_F(ControlChannel, AnswersStatusAndReloadAndRefusesWhatItDoesNotKnow) {
    Engine engine(dir.path(), &log, TickSteps{});
    ControlServer control(dir.path(), &engine);
    QString error;
    // listen reports an Outcome rather than a bool, which lets the second server below be told
    // apart as AlreadyRunning.
    ASSERT_EQ(control.listen(&error), ControlServer::Outcome::Listening) << error.toStdString();
    engine.start();

    // Asking with registrars true makes the status carry a registrars array, whose first entry is
    // expected to be reachable.
    const Asked status = ask(dir.path(), {{"command", "status"}, {"registrars", true}});
    ASSERT_EQ(status.outcome, AskOutcome::Answered) << status.error.toStdString();
    const QJsonObject s = status.answer["status"].toObject();
    EXPECT_TRUE(s["running"].toBool());
    EXPECT_EQ(s["dataDir"].toString(), dir.path());
    EXPECT_TRUE(s["registrars"].toArray()[0].toObject()["reachable"].toBool());

    EXPECT_EQ(ask(dir.path(), {{"command", "reload"}}).outcome, AskOutcome::Answered);
    // An unknown command comes back as Failed, with the server's text naming the command.
    const Asked bogus = ask(dir.path(), {{"command", "bogus"}});
    EXPECT_EQ(bogus.outcome, AskOutcome::Failed);
    EXPECT_EQ(bogus.error, "unknown command: bogus");

    // A raw socket bypasses askServer to see the exact bytes the server sends back for a line that
    // is not JSON.
    const QByteArray garbage = offThread([&] {
        QLocalSocket socket;
        socket.connectToServer(controlSocketPath(dir.path()));
        socket.waitForConnected(2000);
        socket.write("not json\n");
        socket.waitForBytesWritten(2000);
        // Waits until a whole line has arrived or 5 s pass without new data; readLine then returns
        // whatever is there, possibly nothing.
        while (!socket.canReadLine() && socket.waitForReadyRead(5000)) {
        }
        return socket.readLine();
    });
    EXPECT_EQ(garbage, "{\"error\":\"bad request\",\"ok\":false}\n");

    // One server per data folder.
    Engine other(dir.path(), &log, TickSteps{});
    // The second server shares the folder with the one still listening, so its listen must stop at
    // AlreadyRunning and name the holder's pid, which here is this test's own process.
    ControlServer second(dir.path(), &other);
    EXPECT_EQ(second.listen(&error), ControlServer::Outcome::AlreadyRunning);
    EXPECT_TRUE(error.contains("уже работает другой сервер (pid " +
                               QString::number(QCoreApplication::applicationPid()) + ")"))
        << error.toStdString();

    // Closing the server before shutdown leaves no listener; the client then gets NoServer rather
    // than Failed, and the socket file is gone.
    control.close();
    engine.shutdown();
    EXPECT_EQ(ask(dir.path(), {{"command", "status"}}).outcome, AskOutcome::NoServer);
    EXPECT_FALSE(QFile::exists(controlSocketPath(dir.path())));
}

TEST_F(ControlChannel, ALockFileLeftByAKilledServerDoesNotKeepTheNextOneOut) {
    // What a server killed between creating its lock file and writing into it leaves behind.
    QFile left(QDir(dir.path()).filePath("tamblo-checkd.lock"));
    // Opening for writing creates the lock file empty, as a server killed before writing its
    // contents would leave it.
    ASSERT_TRUE(left.open(QIODevice::WriteOnly));
    left.close();
    Engine engine(dir.path(), &log, TickSteps{});
    ControlServer control(dir.path(), &engine);
    QString error;
    // The empty lock file must not count as a running server.
    EXPECT_EQ(control.listen(&error), ControlServer::Outcome::Listening) << error.toStdString();
}

TEST(ControlSocketPath, LivesInTheDataFolderWhateverItsLength) {
    EXPECT_EQ(controlSocketPath("/var/lib/tamblo-check"),
              "/var/lib/tamblo-check/tamblo-checkd.sock");
    // A 120-character folder name changes nothing: the result is still the folder plus the fixed
    // socket name.
    const QString deep = "/srv/" + QString(120, u'd');
    EXPECT_EQ(controlSocketPath(deep), deep + "/tamblo-checkd.sock");
}

// A path too long for a socket address once sent the socket to the shared temporary folder,
// where another user could make it first.
TEST_F(ControlChannel, ALongDataFolderPathKeepsTheSocketInTheFolder) {
    // Two 70-character components under the temporary folder make the socket path longer than a
    // typical sun_path (108 bytes on Linux).
    const QString deep = dir.filePath(QString(70, u'd') + "/" + QString(70, u'e'));
    QString error;
    ASSERT_TRUE(datadir::prepare(deep, &error)) << error.toStdString();
    // The temp folder's matching entries are listed before and compared after, so any socket or
    // lock file dropped there shows up as a difference.
    const QStringList before = QDir(QDir::tempPath()).entryList({"tamblo-checkd-*"});
    Engine engine(deep, &log, TickSteps{});
    ControlServer control(deep, &engine);
    ASSERT_EQ(control.listen(&error), ControlServer::Outcome::Listening) << error.toStdString();
    engine.start();
    EXPECT_TRUE(QFileInfo(deep + "/tamblo-checkd.sock").exists());
    EXPECT_EQ(QDir(QDir::tempPath()).entryList({"tamblo-checkd-*"}), before);
    // A request over the long path must still be answered, which shows the server really listens
    // there.
    const Asked status = ask(deep, {{"command", "status"}, {"registrars", false}});
    EXPECT_EQ(status.outcome, AskOutcome::Answered) << status.error.toStdString();
    control.close();
    engine.shutdown();
    EXPECT_FALSE(QFileInfo::exists(deep + "/tamblo-checkd.sock"));
}

// Runs f in a child process as the user nobody; its exit code.
int asNobody(const std::function<int()>& f) {
    // The child drops its group before its user, because once setuid leaves root the process can
    // no longer change its group; exit code 100 marks a failed drop.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(100);
        }
        ::_exit(f());
    }
    int status = 0;
    // WNOHANG polling keeps this thread's event loop running, since the server the child talks to
    // lives on it.
    while (::waitpid(child, &status, WNOHANG) == 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // -1 when the child ended by a signal, so it never equals the 0, 1 or 2 that callers expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An address made before a fork: the child of a process with threads allocates nothing.
sockaddr_un socketAddress(const QString& path) {
    // Value-initialisation zeroes sun_path, so every byte after the copied path is zero.
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const QByteArray bytes = QFile::encodeName(path);
    std::memcpy(addr.sun_path, bytes.constData(), size_t(bytes.size()));
    return addr;
}

TEST_F(ControlChannel, EachSideRefusesAPeerOfAnotherUser) {
    // Acting as another user needs root; without it the test is skipped rather than failed.
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to act as another user";
    }
    Engine engine(dir.path(), &log, TickSteps{});
    ControlServer control(dir.path(), &engine);
    ASSERT_TRUE(control.start(&log, "test"));
    engine.start();
    // Opened up by hand: the server's own check still refuses the stranger.
    const QString socketPath = controlSocketPath(dir.path());
    // 0755 on the folder and 0666 on the socket let user nobody reach it and connect, so only the
    // server's own peer check can turn the stranger away.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(socketPath).constData(), 0666), 0);
    const sockaddr_un server = socketAddress(socketPath);
    // Child results: 2 if connect fails, 0 if the server drops the connection instead of
    // answering, 1 if any answer arrives; only 0 passes.
    const int answered = asNobody([&] {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&server), sizeof server) != 0) {
            return 2;
        }
        const char request[] = "{\"command\":\"reload\"}\n";
        // MSG_NOSIGNAL turns a send on an already closed socket into an error; otherwise a SIGPIPE
        // would kill the child, and asNobody would report -1.
        if (::send(fd, request, sizeof request - 1, MSG_NOSIGNAL) < 0) {
            return 0; // dropped already
        }
        char answer[64];
        return ::read(fd, answer, sizeof answer) > 0 ? 1 : 0;
    });
    EXPECT_EQ(answered, 0);
    // The server logs the refusal together with the peer's uid.
    EXPECT_TRUE(log.contains(
        "Отклонено подключение к управляющему сокету процесса другого пользователя (uid 65534)"));
    control.close();
    engine.shutdown();

    // A socket another user made where the server's would be: its answers are not believed.
    TempDataDir shared;
    // A world-writable folder lets user nobody create a socket exactly where the client looks for
    // the server's.
    ASSERT_EQ(::chmod(QFile::encodeName(shared.path()).constData(), 0777), 0);
    const sockaddr_un addr = socketAddress(controlSocketPath(shared.path()));
    int ready[2];
    // The pipe holds the test back until the impostor is listening; asking earlier would find no
    // socket and yield NoServer instead.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t impostor = ::fork();
    if (impostor == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
            ::_exit(100);
        }
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(fd, 1) != 0) {
            ::_exit(101);
        }
        (void)!::write(ready[1], "r", 1);
        // The impostor replies to its first client with a line that reads as success, so Failed
        // here comes from the client refusing the peer, not from the reply.
        const int client = ::accept(fd, nullptr, nullptr);
        const char answer[] = "{\"ok\":true}\n";
        (void)!::write(client, answer, sizeof answer - 1);
        ::sleep(1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    const Asked asked = ask(shared.path(), {{"command", "reload"}});
    EXPECT_EQ(asked.outcome, AskOutcome::Failed);
    EXPECT_TRUE(asked.error.contains("другого пользователя")) << asked.error.toStdString();
    ::kill(impostor, SIGKILL);
    ::waitpid(impostor, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

} // namespace
