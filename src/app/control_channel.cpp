/*
 * Runs both ends of the control channel. The server first takes the data folder's lock, then
 * listens on a socket file in that folder. It accepts connections only from processes of its own
 * effective user, reads one JSON line from each and dispatches it, mostly as a job on the engine's
 * work thread, then writes one JSON line and disconnects. askServer is the blocking client: it
 * connects, checks the peer's user the same way, sends a line and waits for the answer line.
 * listen() or start() must come before any connection can arrive, and close() must run before the
 * engine shuts down.
 */
#include "app/control_channel.h"

#include "app/engine.h"
#include "common/file_lock.h"
#include "common/folder_socket.h"
#include "common/monitor_log.h"
#include "fiscal/shtrih_probe.h"
#include "fiscal/wire/shtrih_detect.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kSocketName = QStringLiteral("tamblo-checkd.sock");
// A client that sends this much without a newline is aborted; a longer line is cut to this size
// and then fails to parse.
constexpr qint64 kMaxRequestBytes = 64 * 1024;
constexpr int kIdleTimeoutMs = 10000;
// Bounds only the connect step of askServer; the caller's timeoutMs covers the write and the wait
// for the answer.
constexpr int kConnectTimeoutMs = 2000;

// Compact JSON has no newlines of its own, so the trailing '\n' marks the end of the message for
// canReadLine/readLine on the other side.
QByteArray line(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

QJsonObject failure(const QString& text) {
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), text}};
}

} // namespace

QString controlSocketPath(const QString& dataDir) {
    return QDir(dataDir).filePath(kSocketName);
}

ControlServer::ControlServer(QString dataDir, Engine* engine, QObject* parent)
    : QObject(parent)
    , m_dataDir(std::move(dataDir))
    , m_engine(engine) {}

ControlServer::~ControlServer() {
    close();
}

// The lock comes before the socket, so a second server gives up before it touches the running
// server's socket file. When only the socket fails, the lock stays held and the server goes on
// without a channel.
ControlServer::Outcome ControlServer::listen(QString* error) {
    m_lock =
        std::make_unique<FileLock>(QDir(m_dataDir).filePath(QStringLiteral("tamblo-checkd.lock")));
    // An advisory lock the system drops when its holder dies: a file left by a killed server
    // never keeps the next one from starting.
    const FileLock::Result locked = m_lock->lock(0, /*writePid=*/true);
    if (locked != FileLock::Result::Locked) {
        const bool running = locked == FileLock::Result::Held;
        *error = running ? QStringLiteral("с папкой данных %1 уже работает другой сервер (pid %2)")
                               .arg(m_dataDir)
                               .arg(m_lock->holderPid())
                         : QStringLiteral("не удаётся создать файл блокировки в папке данных %1")
                               .arg(m_dataDir);
        // Dropped here so that close() never unlocks a lock this server does not hold.
        m_lock.reset();
        return running ? Outcome::AlreadyRunning : Outcome::Failed;
    }

    QString reason;
    m_listenFd = foldersocket::listenIn(m_dataDir, kSocketName, &reason);
    if (m_listenFd < 0) {
        *error = QStringLiteral("не удаётся открыть управляющий сокет %1 - %2")
                     .arg(controlSocketPath(m_dataDir), reason);
        return Outcome::Failed;
    }
    // Made only once the socket exists. Every accepted connection is its child, so deleting it in
    // close() closes all of them.
    m_connections = new QObject(this);
    m_notifier = new QSocketNotifier(qintptr(m_listenFd), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ControlServer::onNewConnection);
    return Outcome::Listening;
}

bool ControlServer::start(MonitorLog* log, const QString& program) {
    m_log = log;
    QString error;
    switch (listen(&error)) {
    case Outcome::Listening:
        return true;
    case Outcome::AlreadyRunning:
        std::fputs((program + QStringLiteral(": ") + error + u'\n').toUtf8().constData(), stderr);
        return false;
    case Outcome::Failed:
        log->append(QStringLiteral("Ошибка. Команды администрирования не смогут обратиться к "
                                   "серверу: ") +
                    error);
        // A missing control socket is not fatal: the server keeps running and only the
        // administration commands lose their way in.
        return true;
    }
    return true;
}

// Safe to call twice, as the destructor does: each handle is nulled or set to -1. The notifier
// goes before the descriptor it watches is closed. The socket file is removed only when this
// server was listening, so a server refused by the lock never deletes the running server's file.
void ControlServer::close() {
    delete m_notifier;
    m_notifier = nullptr;
    delete m_connections; // the connections still open go with it
    m_connections = nullptr;
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        foldersocket::removeFrom(m_dataDir, kSocketName);
    }
    if (m_lock) {
        m_lock->unlock();
        m_lock.reset();
    }
}

void ControlServer::onNewConnection() {
    // Takes every pending connection on one notifier activation, until accept4 reports that none
    // is waiting.
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) {
                continue;
            }
            return; // none waiting (EAGAIN), or none can be taken just now
        }
        // The socket's mode keeps other users out; this holds even where the mode does not
        // (a socket file opened up by hand).
        const std::optional<uid_t> peer = foldersocket::peerUid(fd);
        if (!peer || *peer != ::geteuid()) {
            ::close(fd);
            if (m_log) {
                m_log->append(QStringLiteral("Отклонено подключение к управляющему сокету "
                                             "процесса другого пользователя (uid %1)")
                                  .arg(peer ? QString::number(*peer) : QStringLiteral("?")));
            }
            continue;
        }
        auto* socket = new QLocalSocket(m_connections);
        if (!socket->setSocketDescriptor(fd)) {
            ::close(fd);
            delete socket;
            continue;
        }
        // A client that sends no request in time is dropped; once it has, it waits as long as
        // the engine takes.
        auto* idle = new QTimer(socket);
        idle->setSingleShot(true);
        connect(idle, &QTimer::timeout, socket, &QLocalSocket::abort);
        idle->start(kIdleTimeoutMs);
        // deleteLater frees the socket after the client leaves, and the QPointer in handle() then
        // turns null.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    }
}

// Waits until a whole line has arrived. For example, 70 KiB without a newline exceeds the cap and
// the client is dropped.
void ControlServer::onReadyRead(QLocalSocket* socket) {
    if (!socket->canReadLine()) {
        if (socket->bytesAvailable() > kMaxRequestBytes) {
            socket->abort();
        }
        return;
    }
    const QByteArray request = socket->readLine(kMaxRequestBytes);
    // Exactly one request per connection: any bytes sent after the first line are ignored.
    disconnect(socket, &QLocalSocket::readyRead, this, nullptr);
    // Once a request is in, the idle limit no longer applies, so a long engine job is not cut off.
    if (auto* idle = socket->findChild<QTimer*>()) {
        idle->stop();
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(request, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        socket->write(line(failure(QStringLiteral("bad request"))));
        socket->disconnectFromServer();
        return;
    }
    handle(socket, document.object());
}

// status, reload, polling, journal-settle, probe and detect answer later from the work thread
// through reply. show and unknown commands answer at once. A job that post refuses after shutdown
// has begun never replies, and the client runs out its own timeout.
void ControlServer::handle(QLocalSocket* socket, const QJsonObject& request) {
    const QString command = request.value(QStringLiteral("command")).toString();
    // Turns null once the socket is deleted, either after a disconnect or when close() deletes
    // m_connections, so a late answer is dropped.
    QPointer<QLocalSocket> guard(socket);
    // The engine answers on its work thread; the answer is written on the application's
    // thread, which outlives this server, and only while the client is still connected.
    auto reply = [guard](const QJsonObject& answer) {
        // Queued to the application object, so the write happens on the main thread that owns the
        // socket and never on the work thread.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, answer] {
                if (guard) {
                    guard->write(line(answer));
                    guard->disconnectFromServer();
                }
            },
            Qt::QueuedConnection);
    };
    if (command == u"status") {
        // When "registrars" is absent the registrars are asked.
        const bool askRegistrars = request.value(QStringLiteral("registrars")).toBool(true);
        m_engine->collectStatus(askRegistrars, [reply](const ServerStatus& status) {
            reply({{QStringLiteral("ok"), true}, {QStringLiteral("status"), status.toJson()}});
        });
    } else if (command == u"reload") {
        m_engine->reload([reply] { reply({{QStringLiteral("ok"), true}}); });
    } else if (command == u"polling") {
        // When "on" is absent it reads as false, which stops polling.
        const bool on = request.value(QStringLiteral("on")).toBool();
        Engine* engine = m_engine;
        if (on) {
            engine->startService();
        } else {
            engine->stopService();
        }
        // Answered after the change, which runs on the work thread before this job.
        engine->post([reply, engine](ServerContext&) {
            reply({{QStringLiteral("ok"), true}, {QStringLiteral("polling"), engine->isPolling()}});
        });
    } else if (command == u"journal-settle") {
        // Numbers in JSON are doubles; a missing "id" becomes 0. A "document" that is not a number
        // is passed on as no document number.
        const qint64 id = qint64(request.value(QStringLiteral("id")).toDouble());
        const bool printed = request.value(QStringLiteral("printed")).toBool();
        const QJsonValue document = request.value(QStringLiteral("document"));
        const std::optional<qint64> number =
            document.isDouble() ? std::optional<qint64>(qint64(document.toDouble())) : std::nullopt;
        m_engine->post([reply, id, printed, number](ServerContext& ctx) {
            QString done;
            QString error;
            if (ctx.printJournal.settleByOperator(ctx, id, printed, number, &done, &error)) {
                reply({{QStringLiteral("ok"), true}, {QStringLiteral("done"), done}});
            } else {
                reply(failure(error));
            }
        });
    } else if (command == u"show") {
        const QString window = request.value(QStringLiteral("window")).toString();
        // When "tab" is absent it reads as 0, which the setter's contract treats as any tab.
        const int tab = request.value(QStringLiteral("tab")).toInt();
        QJsonObject answer;
        if (!m_showWindow) {
            answer = failure(QStringLiteral("у сервера нет окон"));
        } else if (!m_showWindow(window, tab)) {
            answer = failure(QStringLiteral("нет окна ") + window);
        } else {
            answer = {{QStringLiteral("ok"), true}};
        }
        socket->write(line(answer));
        socket->disconnectFromServer();
    } else if (command == u"probe") {
        const int num = request.value(QStringLiteral("num")).toInt();
        m_engine->post([reply, num](ServerContext& ctx) {
            reply({{QStringLiteral("ok"), true},
                   {QStringLiteral("probe"), probeShtrihRegistrar(ctx, num).toJson()}});
        });
    } else if (command == u"detect") {
        QStringList paths;
        // Entries that are not strings become empty paths.
        for (const QJsonValue& path : request.value(QStringLiteral("paths")).toArray()) {
            paths << path.toString();
        }
        m_engine->post([reply, paths](ServerContext& ctx) {
            QJsonArray ports;
            for (const DetectedPort& port : detectShtrihRegistrars(
                     paths.isEmpty() ? serialDeviceFiles() : paths, ctx.adminPassword())) {
                ports.append(port.toJson());
            }
            reply({{QStringLiteral("ok"), true}, {QStringLiteral("ports"), ports}});
        });
    } else {
        socket->write(line(failure(QStringLiteral("unknown command: ") + command)));
        socket->disconnectFromServer();
    }
}

// The waits add up: connect up to kConnectTimeoutMs, then up to timeoutMs for the write, then a
// fresh timeoutMs for the answer.
AskOutcome askServer(const QString& dataDir, const QJsonObject& request, int timeoutMs,
                     QJsonObject* answer, QString* error) {
    int fd = -1;
    QString reason;
    switch (foldersocket::connectTo(dataDir, kSocketName, kConnectTimeoutMs, &fd, &reason)) {
    case foldersocket::Connect::Connected:
        break;
    case foldersocket::Connect::NoServer:
        return AskOutcome::NoServer;
    case foldersocket::Connect::Failed:
        *error = reason;
        return AskOutcome::Failed;
    }
    // Only the server of this user is believed: its answers change what this program does.
    const std::optional<uid_t> peer = foldersocket::peerUid(fd);
    if (!peer || *peer != ::geteuid()) {
        ::close(fd);
        *error = QStringLiteral("управляющий сокет %1 открыт процессом другого пользователя "
                                "(uid %2): ответ не принят")
                     .arg(controlSocketPath(dataDir),
                          peer ? QString::number(*peer) : QStringLiteral("?"));
        return AskOutcome::Failed;
    }
    QLocalSocket socket;
    // On failure the descriptor is not owned by the socket, so it is closed by hand.
    if (!socket.setSocketDescriptor(fd)) {
        ::close(fd);
        *error = socket.errorString();
        return AskOutcome::Failed;
    }
    socket.write(line(request));
    if (!socket.waitForBytesWritten(timeoutMs)) {
        *error = socket.errorString();
        return AskOutcome::Failed;
    }
    // Starts after the write, so the write and the read each get the full timeoutMs.
    const QDeadlineTimer deadline(timeoutMs);
    while (!socket.canReadLine()) {
        // A server that writes its answer and disconnects at once can leave a whole line in the
        // buffer, so canReadLine is checked once more before giving up.
        if (deadline.hasExpired() || socket.state() != QLocalSocket::ConnectedState ||
            !socket.waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())))) {
            if (socket.canReadLine()) {
                break;
            }
            *error = QStringLiteral("сервер не ответил за %1 с").arg(timeoutMs / 1000);
            return AskOutcome::Failed;
        }
    }
    const QJsonDocument document = QJsonDocument::fromJson(socket.readLine());
    if (!document.isObject()) {
        *error = QStringLiteral("непонятный ответ сервера");
        return AskOutcome::Failed;
    }
    *answer = document.object();
    // A refusal still fills *answer, and the server's error text becomes *error.
    if (!answer->value(QStringLiteral("ok")).toBool()) {
        *error = answer->value(QStringLiteral("error")).toString();
        return AskOutcome::Failed;
    }
    return AskOutcome::Answered;
}
