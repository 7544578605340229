/*
 * Finds which serial device files have a registrar behind them. Each path is opened at each speed
 * index in turn and sent a bare ENQ, and the first speed at which NAK or ACK comes back is kept. A
 * link session is then opened on that same port to read the model and, with the administrator's
 * password, the serial number. Results travel as DetectedPort values, which round-trip through
 * JSON and are turned into an operator's report with ready-made add commands.
 */
#include "fiscal/wire/shtrih_detect.h"

#include "fiscal/wire/shtrih_link.h"
#include "fiscal/wire/shtrih_messages.h"
#include "fiscal/wire/shtrih_transport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QRegularExpression>

namespace {

using namespace shtrih_wire;

// A registrar answers ENQ within its byte time-out and two byte times, even at 2400 baud.
constexpr int kEnqReplyMs = 250;
constexpr int kByteTimeoutMs = 100;

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// Whether a control byte answers ENQ at this speed: NAK (idle) or ACK (an answer held).
bool answersEnq(ShtrihTransport& line) {
    // Bytes left from an earlier speed or earlier traffic are dropped, so only a reply to this ENQ
    // can count.
    line.discardInput();
    if (!line.write(QByteArray(1, char(kEnq)))) {
        return false;
    }
    QByteArray in;
    QDeadlineTimer deadline(kEnqReplyMs);
    // Reads until the 250 ms deadline passes or a read brings no data. An ACK or NAK anywhere in
    // what came counts, and other bytes, such as noise at a wrong speed, are ignored.
    while (line.read(&in, int(deadline.remainingTime())) == ShtrihTransport::Read::Data) {
        for (char c : in) {
            if (quint8(c) == kNak || quint8(c) == kAck) {
                return true;
            }
        }
        in.clear();
    }
    return false;
}

void identify(ShtrihTransport& line, int adminPassword, DetectedPort& port) {
    ShtrihLink link(line, nullptr, kByteTimeoutMs);
    QString error;
    // When the session cannot start, the port stays found with its speed, and model and serial
    // number stay empty.
    if (!link.start(&error)) {
        return;
    }
    const ShtrihLink::Result type = link.exchange(encode(msg::DeviceTypeRequest{}));
    if (type.outcome == ShtrihLink::Outcome::Answered && type.answer.error == 0) {
        if (const auto t = decode<msg::DeviceType>(type.answer.data)) {
            port.model = t->name.text.trimmed();
        }
    }
    const ShtrihLink::Result status =
        link.exchange(encode(msg::PasswordOnly<msg::kFullStatus>{{quint32(adminPassword)}}));
    if (status.outcome == ShtrihLink::Outcome::Answered && status.answer.error == 0) {
        if (const auto s = decode<msg::FullStatus>(status.answer.data)) {
            // The serial number is the low part with the optional high part ORed in, shifted up by
            // 32 bits. The not-set value leaves serialNumber empty, which the report shows as a
            // question mark.
            quint64 serial = s->serialLow.value;
            if (s->serialHigh.value) {
                serial |= s->serialHigh.value->value << 32;
            }
            if (serial != msg::kSerialNotSet) {
                port.serialNumber = QString::number(serial);
            }
        }
    }
}

} // namespace

QJsonObject DetectedPort::toJson() const {
    // baudRate is written for readers of the JSON only; fromJson rebuilds the port from baudIndex
    // alone, and a missing index reads as -1, as for a port never found.
    return {{key("path"), path},
            {key("found"), found},
            {key("baudIndex"), baudIndex},
            {key("baudRate"), baudRateOfIndex(baudIndex)},
            {key("model"), model},
            {key("serialNumber"), serialNumber},
            {key("note"), note}};
}

DetectedPort DetectedPort::fromJson(const QJsonObject& json) {
    DetectedPort p;
    p.path = json.value(key("path")).toString();
    p.found = json.value(key("found")).toBool();
    p.baudIndex = json.value(key("baudIndex")).toInt(-1);
    p.model = json.value(key("model")).toString();
    p.serialNumber = json.value(key("serialNumber")).toString();
    p.note = json.value(key("note")).toString();
    return p;
}

QStringList serialDeviceFiles() {
    QStringList files;
    const QDir dev(QStringLiteral("/dev"));
    for (const char* pattern : {"ttyS*", "ttyUSB*", "ttyACM*"}) {
        // QDir::System is needed because device nodes are neither plain files nor directories.
        // Each pattern's names are sorted on their own, by length and then by text, so every ttyS
        // device comes before any ttyUSB one.
        QStringList names = dev.entryList({QString::fromLatin1(pattern)}, QDir::System);
        // ttyS10 after ttyS9
        std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
            return a.size() != b.size() ? a.size() < b.size() : a < b;
        });
        for (const QString& name : names) {
            files << dev.filePath(name);
        }
    }
    return files;
}

QString detectReport(const QList<DetectedPort>& ports, int firstFreeNum) {
    // COM N for /dev/ttyS<N-1> among COM1-COM9, the device file otherwise.
    static const QRegularExpression kLegacy(QStringLiteral("^/dev/ttyS([0-8])$"));
    QString out;
    // Numbers go only to found registrars. Two registrars found among five ports get firstFreeNum
    // and firstFreeNum + 1.
    int num = firstFreeNum;
    for (const DetectedPort& port : ports) {
        if (!port.found) {
            out += QStringLiteral("%1: %2\n").arg(port.path, port.note);
            continue;
        }
        // A device that did not name its model is shown under a fixed model name, and an unread
        // serial number as a question mark.
        out += QStringLiteral("%1: касса %2, заводской № %3, %4\n")
                   .arg(port.path, port.model.isEmpty() ? QStringLiteral("Штрих-М") : port.model,
                        port.serialNumber.isEmpty() ? QStringLiteral("?") : port.serialNumber)
                   .arg(baudRateOfIndex(port.baudIndex));
        const QRegularExpressionMatch legacy = kLegacy.match(port.path);
        // /dev/ttyS3 matches and becomes --com-port 4. /dev/ttyUSB0 or /dev/ttyS9 falls outside
        // the pattern and is passed as --com-port 1 with --tty and its path.
        const QString where =
            legacy.hasMatch() ? QStringLiteral("--com-port %1").arg(legacy.captured(1).toInt() + 1)
                              : QStringLiteral("--com-port 1 --tty %1").arg(port.path);
        out += QStringLiteral("  tamblo-checkd registrar add %1 %2 --baud-index %3\n")
                   .arg(num++)
                   .arg(where)
                   .arg(port.baudIndex);
    }
    if (ports.isEmpty()) {
        out += QStringLiteral("Последовательных портов нет.\n");
    }
    return out;
}

// Each of the ten indices 0 to 9 appears once, so a port is tried at ten speeds at most.
QList<int> detectionBaudOrder() {
    // 115200 and 4800 (the factory speeds), then the others.
    return {6, 1, 2, 3, 4, 5, 0, 7, 8, 9};
}

QList<DetectedPort> detectShtrihRegistrars(const QStringList& paths, int adminPassword,
                                           const std::function<void(const QString&)>& progress) {
    QList<DetectedPort> ports;
    for (const QString& path : paths) {
        DetectedPort port;
        port.path = path;
        if (progress) {
            progress(path);
        }
        for (int baud : detectionBaudOrder()) {
            QString error;
            std::unique_ptr<ShtrihTransport> line = openSerialPort(path, baud, &error);
            if (!line) {
                port.note = error;
                break; // missing, not ours or held by another program: the same at every speed
            }
            // Clears the error of an earlier failed open, so a port that opens but stays silent
            // gets the no-answer note below.
            port.note.clear();
            if (answersEnq(*line)) {
                port.found = true;
                port.baudIndex = baud;
                identify(*line, adminPassword, port);
                break;
            }
        }
        if (!port.found && port.note.isEmpty()) {
            port.note = QStringLiteral("нет ответа");
        }
        ports << port;
    }
    return ports;
}
