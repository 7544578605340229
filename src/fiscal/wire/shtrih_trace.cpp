/*
 * Writes one registrar's protocol trace to a daily log file and hides passwords. sent and received
 * pass raw bytes to describe, which splits them into leading control bytes and frames, names each
 * frame's command and masks password bytes. write stamps each line with the time and appends it to
 * the day's file. sent keeps the body of the last request so that received can tell whether an
 * answer carries a cashier's password read from table 2.
 */
#include "fiscal/wire/shtrih_trace.h"

#include "common/clock.h"
#include "fiscal/wire/shtrih_commands.h"
#include "fiscal/wire/shtrih_messages.h"

#include <QDir>

namespace {

constexpr int kPasswordBytes = 4;
constexpr int kOperatorTable = 2;
constexpr int kPasswordField = 1;

// Whether a table request addresses the cashiers' passwords: code, password, table, row (2),
// field.
bool passwordField(QByteArrayView body) {
    // In a body with a one-byte code, the code is at 0, the password at 1 to 4, the table at 5,
    // the row at 6 and 7 and the field at 8, hence the nine-byte minimum.
    return body.size() >= 9 && quint8(body[5]) == kOperatorTable &&
           quint8(body[8]) == kPasswordField;
}

// Bytes in hex; those in [from, to) of a range given are written as "**".
struct Mask {
    qsizetype from = 0;
    qsizetype to = 0;
    // The range is half-open, and the default {0, 0} covers no byte.
    bool covers(qsizetype i) const { return i >= from && i < to; }
};

QString hex(QByteArrayView bytes, Mask a = {}, Mask b = {}) {
    QString text;
    text.reserve(bytes.size() * 3);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            text += u' ';
        }
        if (a.covers(i) || b.covers(i)) {
            text += QStringLiteral("**");
        } else {
            // Each byte becomes two upper-case hex digits, so 0x0b is written as 0B.
            text += QString::number(quint8(bytes[i]), 16).toUpper().rightJustified(2, u'0');
        }
    }
    return text;
}

QString controlName(quint8 byte) {
    switch (byte) {
    case shtrih_wire::kEnq:
        return QStringLiteral("ENQ");
    case shtrih_wire::kAck:
        return QStringLiteral("ACK");
    case shtrih_wire::kNak:
        return QStringLiteral("NAK");
    case shtrih_wire::kStray:
        return QStringLiteral("FF");
    default:
        return QStringLiteral("?");
    }
}

} // namespace

ShtrihTrace::ShtrihTrace(QString logsDir, QString name)
    : m_logsDir(std::move(logsDir))
    , m_name(std::move(name)) {}

QString ShtrihTrace::describe(QByteArrayView bytes, bool fromHost, QByteArrayView request) {
    using namespace shtrih_wire;
    const QString arrow = fromHost ? QStringLiteral("> ") : QStringLiteral("< ");
    if (bytes.isEmpty()) {
        return arrow;
    }
    // Control and stray bytes before a frame are named one by one, the frame on a line of its
    // own.
    qsizetype lead = 0;
    // Everything before the first STX counts as control or stray bytes.
    while (lead < bytes.size() && quint8(bytes[lead]) != kStx) {
        ++lead;
    }
    if (lead > 0) {
        QString names;
        for (char b : bytes.first(lead)) {
            names += (names.isEmpty() ? QString() : QStringLiteral(" ")) + controlName(quint8(b));
        }
        const QString line = arrow + hex(bytes.first(lead)) + QStringLiteral("  ") + names;
        // The part from the STX onward goes through a recursive call, so it lands on a line of its
        // own.
        return lead == bytes.size()
                   ? line
                   : line + u'\n' + describe(bytes.sliced(lead), fromHost, request);
    }
    const FrameScan scan = scanFrame(bytes);
    // A frame cut short takes all remaining bytes. Otherwise the scan's size splits off what
    // follows, and that part is described recursively.
    const qsizetype size = scan.status == FrameScan::Status::Incomplete ? bytes.size() : scan.size;
    const QString rest =
        size < bytes.size() ? u'\n' + describe(bytes.sliced(size), fromHost, request) : QString();
    const QByteArrayView frameBytes = bytes.first(size);
    // A frame that cannot be read whole can still carry a password: only STX, the length and the
    // code are shown.
    const qsizetype codeEnd = size > 2 && quint8(bytes[2]) == 0xFF ? 4 : 3;
    // codeEnd is 4 when the byte after the length is FFh, a two-byte code, and 3 otherwise. Every
    // byte from codeEnd to the end of the frame is masked.
    if (scan.status != FrameScan::Status::Complete) {
        const QString why = scan.status == FrameScan::Status::Incomplete
                                ? QStringLiteral("  кадр оборван")
                                : QStringLiteral("  кадр повреждён");
        return arrow + hex(frameBytes, Mask{codeEnd, size}) + why + rest;
    }
    const auto code = readCode(scan.body);
    // A body whose code cannot be read gets no command name and stays masked after its code.
    if (!code) {
        return arrow + hex(frameBytes, Mask{codeEnd, size}) + rest;
    }
    const CommandInfo info = commandInfo(code->first);
    const QString name = codeText(code->first) + u' ' + QString::fromLatin1(info.name);
    // With a one-byte code, dataStart is 2 + 1 = 3, so the password mask covers frame bytes 3 to
    // 6.
    const qsizetype dataStart = 2 + code->second; // STX and N before the body
    // Value masks end before this index, so the check byte always stays visible.
    const qsizetype lrcAt = size - 1;
    if (fromHost) {
        // Only commands that commandInfo marks as carrying a password get the four bytes after the
        // code masked.
        const Mask password = info.password ? Mask{dataStart, dataStart + kPasswordBytes} : Mask{};
        // A cashier's password written into table 2: the value after table, row and field.
        const Mask value = code->first == msg::kWriteTable && passwordField(scan.body)
                               ? Mask{dataStart + kPasswordBytes + 4, lrcAt}
                               : Mask{};
        return arrow + hex(frameBytes, password, value) + QStringLiteral("  ") + name + rest;
    }
    // The answer is parsed only to show its error byte; a failed parse shows error 0.
    const std::optional<Answer> answer = parseAnswer(scan.body);
    // A cashier's password read from table 2: everything after the error byte.
    const Mask value = code->first == msg::kReadTable && passwordField(request)
                           ? Mask{dataStart + 1, lrcAt}
                           : Mask{};
    // The read mask starts one byte after dataStart, which skips the error byte.
    return arrow + hex(frameBytes, value) + QStringLiteral("  ") + name +
           QStringLiteral(": ошибка %1").arg(answer ? answer->error : 0) + rest;
}

void ShtrihTrace::sent(QByteArrayView bytes) {
    write(describe(bytes, true, {}));
    // Only an STX frame replaces the remembered request, so a lone ACK or ENQ leaves it in place.
    // The kept part drops STX, the length and the check byte.
    if (bytes.size() > 3 && quint8(bytes[0]) == shtrih_wire::kStx) {
        m_lastRequest = bytes.sliced(2, bytes.size() - 3).toByteArray();
    }
}

void ShtrihTrace::received(QByteArrayView bytes) {
    // The answer is judged against the last frame sent, even if control bytes passed in between.
    write(describe(bytes, false, m_lastRequest));
}

void ShtrihTrace::note(const QString& text) {
    write(QStringLiteral("# ") + text);
}

void ShtrihTrace::write(const QString& lines) {
    const QDateTime now = nowLocal();
    const QString day = now.date().toString(u"yyyy-MM-dd");
    // The file is reopened on the first write, when the day changes and after a failed open. A
    // failed open drops these lines and leaves m_day unchanged, so the next write tries again.
    if (day != m_day || !m_file.isOpen()) {
        m_file.close();
        QDir().mkpath(m_logsDir);
        // The directory is created if missing; each day gets its own <name>-<day>.log.
        m_file.setFileName(QDir(m_logsDir).filePath(m_name + u'-' + day + QStringLiteral(".log")));
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            return;
        }
        m_day = day;
    }
    const QString time = now.time().toString(u"HH:mm:ss.zzz");
    // All lines of one description share the same time stamp.
    for (const QString& line : lines.split(u'\n')) {
        m_file.write((time + u' ' + line + u'\n').toUtf8());
    }
    // Flushing after each write keeps the file current if the process ends abruptly.
    m_file.flush();
}
