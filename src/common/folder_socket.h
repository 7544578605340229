#pragma once

#include <QString>
#include <optional>
#include <sys/types.h>

// Local (AF_UNIX) stream sockets that live in a folder, whatever the length of the folder's
// path: a socket address holds little more than a hundred bytes, so a longer path is reached
// through the folder's open descriptor ("/proc/self/fd/N/name"), which names the same folder
// without the process ever changing its current folder. The socket never moves to a shared
// folder such as /tmp, where another user could make it first. Any thread.
namespace foldersocket {

// Binds name in folder, makes it the user's alone (0600) before it accepts anything, and
// listens. An entry of that name is replaced (the caller holds the folder's lock, so it is a
// socket left by a server that died). The listening descriptor (non-blocking, close-on-exec),
// or -1 with *error.
int listenIn(const QString& folder, const QString& name, QString* error);

// Removes the socket name from folder.
void removeFrom(const QString& folder, const QString& name);

enum class Connect { Connected, NoServer, Failed };
// Connects to name in folder, waiting at most timeoutMs for a busy server; *fd is the
// connected (close-on-exec) descriptor. NoServer when nothing listens there.
Connect connectTo(const QString& folder, const QString& name, int timeoutMs, int* fd,
                  QString* error);

// The user id of the process at the other end of a connected local socket.
std::optional<uid_t> peerUid(int fd);

} // namespace foldersocket
