#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class Engine;
class FileLock;
class MonitorLog;
class QLocalSocket;
class QSocketNotifier;

// The control channel of a running server: a local socket in its data folder
// (DIR/tamblo-checkd.sock, however long the folder's path: folder_socket.h) through which the
// administration commands ask for the server's status and tell it to re-read changed settings
// and registrar records. Only the user the server runs as can connect: the socket is the
// user's alone (0600), and each side checks the other's user (SO_PEERCRED), so a server
// refuses another user's client and a client believes no server of another user. Each connection
// carries one request and one answer, each a line of compact JSON:
//   {"command":"status","registrars":true}  ->  {"ok":true,"status":{…server_status.h…}}
//   {"command":"reload"}                     ->  {"ok":true}   (after the change is applied)
//   {"command":"polling","on":false}         ->  {"ok":true,"polling":false}
//   {"command":"journal-settle","id":5,"printed":true,"document":12}
//                                            ->  {"ok":true,"done":"…"} (the operator's decision
//                                                on a print-journal entry, as journal_resolution.h
//                                                settleByOperator records it)
//   {"command":"show","window":"settings","tab":2}  ->  {"ok":true}   (the desktop program: a
//                                  second start asks it to show its window, "tab" optional)
//   {"command":"probe","num":N}              ->  {"ok":true,"probe":{…shtrih_probe.h…}}
//   {"command":"detect","paths":[…]}         ->  {"ok":true,"ports":[{…shtrih_detect.h…}]}
// Anything else is answered {"ok":false,"error":"…"}.
//
// The server also holds an advisory lock on DIR/tamblo-checkd.lock while it runs (the file
// names its pid), so that a second server never works on the same data folder; the system drops
// the lock when the server dies, however it dies.

// The socket's path: always in the data folder.
QString controlSocketPath(const QString& dataDir);

// The server side. GUI or main thread: it never waits on the engine; answers are written when
// the engine's work thread has them.
class ControlServer : public QObject {
    Q_OBJECT
public:
    ControlServer(QString dataDir, Engine* engine, QObject* parent = nullptr);
    ~ControlServer() override;

    enum class Outcome { Listening, AlreadyRunning, Failed };
    // Takes the data folder's lock and listens. AlreadyRunning when another server holds the
    // lock; Failed when the socket cannot be made (the server may go on without it).
    Outcome listen(QString* error);
    // listen() for the programs' main(): false, after one line on stderr, when another server
    // works on the data folder; a socket that cannot be made is logged and the server goes on
    // without it. Refused connections of other users are logged there too.
    bool start(MonitorLog* log, const QString& program);
    // Stops answering; call before the engine shuts down.
    void close();
    // What "show" does: shows the named window (on tab, 0: any) and says whether there is one
    // of that name. Unset (a server without windows) the command is refused.
    void setShowWindow(std::function<bool(const QString& window, int tab)> show) {
        m_showWindow = std::move(show);
    }

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    void handle(QLocalSocket* socket, const QJsonObject& request);

    QString m_dataDir;
    Engine* m_engine;
    MonitorLog* m_log = nullptr;
    std::unique_ptr<FileLock> m_lock;
    int m_listenFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QObject* m_connections = nullptr; // parent of the open connections
    std::function<bool(const QString&, int)> m_showWindow;
};

// The client side: sends request to the server of dataDir and waits up to timeoutMs for its
// answer. NoServer when no server listens there; Failed (with *error) also when the socket
// belongs to a process of another user.
enum class AskOutcome { Answered, NoServer, Failed };
AskOutcome askServer(const QString& dataDir, const QJsonObject& request, int timeoutMs,
                     QJsonObject* answer, QString* error);
