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
    return body.size() >= 9 && quint8(body[5]) == kOperatorTable &&
           quint8(body[8]) == kPasswordField;
}

// Bytes in hex; those in [from, to) of a range given are written as "**".
struct Mask {
    qsizetype from = 0;
    qsizetype to = 0;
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
    if (bytes.size() == 1 || quint8(bytes[0]) != kStx) {
        QString names;
        for (char b : bytes) {
            names += (names.isEmpty() ? QString() : QStringLiteral(" ")) + controlName(quint8(b));
        }
        return arrow + hex(bytes) + QStringLiteral("  ") + names;
    }
    const FrameScan scan = scanFrame(bytes);
    if (scan.status != FrameScan::Status::Complete) {
        return arrow + hex(bytes) + QStringLiteral("  кадр повреждён");
    }
    const auto code = readCode(scan.body);
    if (!code) {
        return arrow + hex(bytes);
    }
    const CommandInfo info = commandInfo(code->first);
    const QString name = codeText(code->first) + u' ' + QString::fromLatin1(info.name);
    const qsizetype dataStart = 2 + code->second; // STX and N before the body
    const qsizetype lrcAt = bytes.size() - 1;
    if (fromHost) {
        const Mask password = info.password ? Mask{dataStart, dataStart + kPasswordBytes} : Mask{};
        // A cashier's password written into table 2: the value after table, row and field.
        const Mask value = code->first == msg::kWriteTable && passwordField(scan.body)
                               ? Mask{dataStart + kPasswordBytes + 4, lrcAt}
                               : Mask{};
        return arrow + hex(bytes, password, value) + QStringLiteral("  ") + name;
    }
    const std::optional<Answer> answer = parseAnswer(scan.body);
    // A cashier's password read from table 2: everything after the error byte.
    const Mask value = code->first == msg::kReadTable && passwordField(request)
                           ? Mask{dataStart + 1, lrcAt}
                           : Mask{};
    return arrow + hex(bytes, value) + QStringLiteral("  ") + name +
           QStringLiteral(": ошибка %1").arg(answer ? answer->error : 0);
}

void ShtrihTrace::sent(QByteArrayView bytes) {
    write(describe(bytes, true, {}));
    if (bytes.size() > 3 && quint8(bytes[0]) == shtrih_wire::kStx) {
        m_lastRequest = bytes.sliced(2, bytes.size() - 3).toByteArray();
    }
}

void ShtrihTrace::received(QByteArrayView bytes) {
    write(describe(bytes, false, m_lastRequest));
}

void ShtrihTrace::note(const QString& text) {
    write(QStringLiteral("# ") + text);
}

void ShtrihTrace::write(const QString& line) {
    const QDateTime now = nowLocal();
    const QString day = now.date().toString(u"yyyy-MM-dd");
    if (day != m_day || !m_file.isOpen()) {
        m_file.close();
        QDir().mkpath(m_logsDir);
        m_file.setFileName(QDir(m_logsDir).filePath(m_name + u'-' + day + QStringLiteral(".log")));
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append)) {
            return;
        }
        m_day = day;
    }
    m_file.write((now.time().toString(u"HH:mm:ss.zzz") + u' ' + line + u'\n').toUtf8());
    m_file.flush();
}
