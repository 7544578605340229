#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <memory>

// The line to a registrar: a byte stream over a serial port or a TCP connection, with reads
// bounded in time. The link session (shtrih_link.h) does everything else; the served emulator
// uses the same class for its side of a pseudo-terminal or an accepted connection.
// One thread at a time; the object owns its descriptor.
class ShtrihTransport {
public:
    enum class Read { Data, Timeout, Closed };

    // Takes ownership of fd (non-blocking).
    ShtrihTransport(int fd, QString description, bool serial);
    ~ShtrihTransport();
    ShtrihTransport(const ShtrihTransport&) = delete;
    ShtrihTransport& operator=(const ShtrihTransport&) = delete;

    // Writes every byte; false when the line is gone.
    bool write(QByteArrayView bytes);
    // Waits up to timeoutMs for bytes and appends what has come to *out.
    Read read(QByteArray* out, int timeoutMs);
    // Drops what has arrived and not been read.
    void discardInput();

    int fd() const { return m_fd; }
    bool isSerial() const { return m_serial; }
    // "/dev/ttyUSB0 115200" or "192.168.0.10:7778", for messages and the trace.
    const QString& description() const { return m_description; }

private:
    int m_fd;
    QString m_description;
    bool m_serial;
    bool m_socket; // written with send(): a peer gone gives an error, not SIGPIPE
};

// One side's read into its buffer of unread bytes: true when bytes came within timeoutMs
// (added to *bytesIn); false on a time-out, or when the line is gone, which sets *closed and
// makes every later call false at once.
bool fillFrom(ShtrihTransport& line, QByteArray* buffer, int timeoutMs, bool* closed,
              qint64* bytesIn);

// The speed of speed index 0 (2400) … 9 (921600); 0 for another index.
int baudRateOfIndex(int index);

// Opens a serial port raw, 8N1, no flow control, at the speed of baudIndex, for this process
// alone: the port is made exclusive (TIOCEXCL) and locked (flock), so a second opener, this
// program or another, is refused. nullptr with *error (a Russian sentence naming the port)
// when the port is missing, not ours to open, or held by another process.
std::unique_ptr<ShtrihTransport> openSerialPort(const QString& path, int baudIndex, QString* error);

// Connects to host:port within timeoutMs. nullptr with *error when nothing answers there.
std::unique_ptr<ShtrihTransport> connectTcp(const QString& host, int port, int timeoutMs,
                                            QString* error);

// The conventional name of COM port n: /dev/ttyS<n-1>.
QString serialPathOfComPort(int comPort);
