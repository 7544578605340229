/*
 * Opens and runs the byte line to a Shtrih-M registrar over a POSIX serial port or TCP socket.
 * openSerialPort and connectTcp set up a non-blocking descriptor, report failures as user text
 * through the error pointer and return nullptr on failure. On success they hand the descriptor to
 * ShtrihTransport, which closes it in its destructor. write pushes every byte within a fixed
 * deadline, read waits for one chunk, and fillFrom wraps read for callers that fill a buffer and
 * count incoming bytes.
 */
#include "fiscal/wire/shtrih_transport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kWriteTimeoutMs = 5000;
constexpr int kReadChunk = 512;

speed_t speedOfIndex(int index) {
    static constexpr speed_t kSpeeds[] = {B2400,  B4800,   B9600,   B19200,  B38400,
                                          B57600, B115200, B230400, B460800, B921600};
    // The index is unchecked here; openSerialPort validates it with baudRateOfIndex first, so both
    // tables must keep the same order, with index 6 being 115200 in each.
    return kSpeeds[index];
}

QString errnoText(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Drops the port's exclusivity and closes it: a pseudo-terminal keeps the flag for its next
// opener otherwise.
void releasePort(int fd) {
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
}

} // namespace

ShtrihTransport::ShtrihTransport(int fd, QString description, bool serial)
    : m_fd(fd)
    , m_description(std::move(description))
    , m_serial(serial) {
    struct stat st {};
    // The descriptor itself shows whether it is a socket, which lets write use send with
    // MSG_NOSIGNAL.
    m_socket = ::fstat(m_fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

ShtrihTransport::~ShtrihTransport() {
    if (m_fd < 0) {
        return;
    }
    // A serial port is released, not just closed, so its exclusive flag is dropped.
    if (m_serial) {
        releasePort(m_fd);
    } else {
        ::close(m_fd);
    }
}

bool ShtrihTransport::write(QByteArrayView bytes) {
    qsizetype done = 0;
    // A single deadline covers the whole buffer, not each chunk.
    const QDeadlineTimer deadline(kWriteTimeoutMs);
    while (done < bytes.size()) {
        const char* from = bytes.data() + done;
        const size_t size = size_t(bytes.size() - done);
        // A socket whose peer has gone would raise SIGPIPE on write and end the process.
        const ssize_t n =
            m_socket ? ::send(m_fd, from, size, MSG_NOSIGNAL) : ::write(m_fd, from, size);
        // A partial write advances the position and loops for the remainder.
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            return false;
        }
        // After EAGAIN or a zero-byte write, the loop waits for the descriptor to become writable.
        // An expired deadline, a poll failure or an error or hang-up condition fails the write.
        pollfd p{m_fd, POLLOUT, 0};
        const int left = int(deadline.remainingTime());
        if (left <= 0 || ::poll(&p, 1, left) <= 0 || (p.revents & (POLLERR | POLLHUP))) {
            return false;
        }
    }
    return true;
}

bool fillFrom(ShtrihTransport& line, QByteArray* buffer, int timeoutMs, bool* closed,
              qint64* bytesIn) {
    // Once the line is marked closed, no further read is attempted.
    if (*closed) {
        return false;
    }
    const qsizetype before = buffer->size();
    switch (line.read(buffer, timeoutMs)) {
    case ShtrihTransport::Read::Data:
        *bytesIn += buffer->size() - before;
        return true;
    case ShtrihTransport::Read::Timeout:
        return false;
    case ShtrihTransport::Read::Closed:
        *closed = true;
        return false;
    }
    return false;
}

ShtrihTransport::Read ShtrihTransport::read(QByteArray* out, int timeoutMs) {
    // A negative time-out becomes 0, which means a single check with no wait.
    const QDeadlineTimer deadline(std::max(0, timeoutMs));
    for (;;) {
        pollfd p{m_fd, POLLIN, 0};
        // Restarting after EINTR uses the remaining time, not the full time-out.
        const int ready = ::poll(&p, 1, int(deadline.remainingTime()));
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Read::Closed;
        }
        if (ready == 0) {
            return Read::Timeout;
        }
        char buffer[kReadChunk];
        // At most 512 bytes per call; the caller loops for more.
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n > 0) {
            out->append(buffer, n);
            return Read::Data;
        }
        // A wake-up with nothing to read retries until the deadline passes.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (deadline.hasExpired()) {
                return Read::Timeout;
            }
            continue;
        }
        // A read of 0 is end of stream.
        return Read::Closed; // end of stream, a hung-up terminal or an error
    }
}

void ShtrihTransport::discardInput() {
    // For a serial port the kernel's pending input is flushed first. The drain loop then stops
    // once read returns 0 or an error, which on this non-blocking descriptor happens as soon as
    // nothing is buffered.
    if (m_serial) {
        ::tcflush(m_fd, TCIFLUSH);
    }
    char buffer[kReadChunk];
    while (::read(m_fd, buffer, sizeof buffer) > 0) {
    }
}

int baudRateOfIndex(int index) {
    static constexpr int kRates[] = {2400,  4800,   9600,   19200,  38400,
                                     57600, 115200, 230400, 460800, 921600};
    // Indexes 0 to 9 give 2400 up to 921600; anything else gives 0, which openSerialPort rejects.
    return index >= 0 && index < 10 ? kRates[index] : 0;
}

QString serialPathOfComPort(int comPort) {
    // COM1 maps to /dev/ttyS0.
    return QStringLiteral("/dev/ttyS%1").arg(comPort - 1);
}

std::unique_ptr<ShtrihTransport> openSerialPort(const QString& path, int baudIndex,
                                                QString* error) {
    if (baudRateOfIndex(baudIndex) == 0) {
        *error =
            QStringLiteral("неверный индекс скорости %1 для порта %2").arg(baudIndex).arg(path);
        return nullptr;
    }
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK stops open from waiting on modem lines and makes reads return at once. O_NOCTTY
    // keeps the port from becoming the process's controlling terminal.
    const int fd = ::open(name.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == EBUSY) {
            *error = QStringLiteral("порт %1 занят другой программой").arg(path);
        } else if (e == EACCES || e == EPERM) {
            *error =
                QStringLiteral("нет прав на порт %1 (пользователю нужна группа dialout)").arg(path);
        } else if (e == ENOENT || e == ENXIO || e == ENODEV) {
            *error = QStringLiteral("нет порта %1").arg(path);
        } else {
            *error = QStringLiteral("порт %1 не открывается: %2").arg(path, errnoText(e));
        }
        return nullptr;
    }
    // A path that opens but is not a terminal is refused.
    if (!::isatty(fd)) {
        ::close(fd);
        *error = QStringLiteral("%1 - не последовательный порт").arg(path);
        return nullptr;
    }
    // Another program of ours, or one that locks ports the same way, holds it: leave it be.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        *error = QStringLiteral("порт %1 занят другой программой").arg(path);
        return nullptr;
    }
    // TIOCEXCL makes later opens of the terminal fail with EBUSY, which other openers see as a
    // busy port.
    if (::ioctl(fd, TIOCEXCL) != 0) {
        const int e = errno;
        ::close(fd);
        *error = QStringLiteral("порт %1 не удалось занять: %2").arg(path, errnoText(e));
        return nullptr;
    }
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        const int e = errno;
        // From here on the exclusive flag is set, so each failure path releases the port instead
        // of only closing it.
        releasePort(fd);
        *error = QStringLiteral("порт %1 не настраивается: %2").arg(path, errnoText(e));
        return nullptr;
    }
    ::cfmakeraw(&tio);
    // The line is set to 8 data bits, no parity, one stop bit and no hardware flow control. CLOCAL
    // ignores the modem status lines.
    tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    // With VMIN and VTIME at zero, read returns whatever is buffered, and poll does all the
    // waiting.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speedOfIndex(baudIndex));
    ::cfsetospeed(&tio, speedOfIndex(baudIndex));
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        const int e = errno;
        releasePort(fd);
        *error = QStringLiteral("порт %1 не настраивается: %2").arg(path, errnoText(e));
        return nullptr;
    }
    ::tcflush(fd, TCIOFLUSH);
    // Both directions were flushed just before, so stale bytes from an earlier session are gone.
    return std::make_unique<ShtrihTransport>(
        fd, QStringLiteral("%1 %2").arg(path).arg(baudRateOfIndex(baudIndex)), true);
}

std::unique_ptr<ShtrihTransport> connectTcp(const QString& host, int port, int timeoutMs,
                                            QString* error) {
    const QString where = QStringLiteral("%1:%2").arg(host).arg(port);
    addrinfo hints{};
    // Both IPv4 and IPv6 results are accepted and tried in the resolver's order.
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray portText = QByteArray::number(port);
    if (const int rc =
            ::getaddrinfo(host.toUtf8().constData(), portText.constData(), &hints, &found);
        rc != 0) {
        *error = QStringLiteral("адрес %1 не найден: %2")
                     .arg(where, QString::fromLocal8Bit(::gai_strerror(rc)));
        return nullptr;
    }
    // One deadline is shared by all addresses, so a slow first address leaves less time for the
    // rest.
    const QDeadlineTimer deadline(timeoutMs);
    QString lastError = QStringLiteral("нет ответа");
    for (addrinfo* a = found; a; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0) {
            continue;
        }
        int rc = ::connect(fd, a->ai_addr, a->ai_addrlen);
        // A non-blocking connect normally returns EINPROGRESS. Completion is awaited with poll,
        // and SO_ERROR then tells success from refusal.
        if (rc != 0 && errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            rc = ::poll(&p, 1, int(std::max<qint64>(0, deadline.remainingTime())));
            int soError = 0;
            socklen_t len = sizeof soError;
            if (rc == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 &&
                soError == 0) {
                rc = 0;
            } else {
                // A poll time-out keeps the "no answer" text; otherwise the socket error is
                // reported.
                lastError = rc == 0 ? QStringLiteral("нет ответа") : errnoText(soError);
                rc = -1;
            }
        } else if (rc != 0) {
            // An immediate failure records errno and moves on to the next address.
            lastError = errnoText(errno);
        }
        if (rc == 0) {
            ::freeaddrinfo(found);
            // TCP_NODELAY sends short frames at once instead of holding them back. Keep-alive lets
            // a dead peer be noticed on an idle connection.
            const int one = 1;
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
            return std::make_unique<ShtrihTransport>(fd, where, false);
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    *error = QStringLiteral("нет соединения с %1: %2").arg(where, lastError);
    // The message carries only the last address's failure.
    return nullptr;
}
