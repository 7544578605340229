/*
 * Turns protocol values into bytes and back: frames with their LRC, one- or two-byte command
 * codes, answers, code page 866 texts, TLV records, and the field types Writer appends and Reader
 * takes in order. Neither stops on a bad field; each marks itself not ok and carries on, so one
 * ok() check after the last field covers the whole message.
 */
#include "fiscal/wire/shtrih_codec.h"

#include "common/cp1251.h"

namespace shtrih_wire {

namespace {

constexpr qint64 kUnitsPerKopeck = 100; // Money keeps ten-thousandths of a ruble

// Code page 866 above 7Fh, where the system's texts can have characters: the Cyrillic letters
// and the signs after them. The box-drawing characters B0h-DFh are never written.
char16_t cp866High(quint8 byte) {
    // Byte 80h gives U+0410 and each next byte the next code point, e.g. 85h gives U+0415; E0h-EFh
    // continue from U+0440 the same way.
    if (byte >= 0x80 && byte <= 0xAF) {
        return char16_t(0x0410 + (byte - 0x80));
    }
    if (byte >= 0xE0 && byte <= 0xEF) {
        return char16_t(0x0440 + (byte - 0xE0));
    }
    static constexpr char16_t kTail[] = {0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457,
                                         0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A,
                                         0x2116, 0x00A4, 0x25A0, 0x00A0};
    // Byte F0h+i takes entry i of the table; bytes B0h-DFh reach the '?' below.
    if (byte >= 0xF0) {
        return kTail[byte - 0xF0];
    }
    return u'?';
}

} // namespace

quint8 lrc(QByteArrayView bytes) {
    quint8 sum = 0;
    for (char b : bytes) {
        sum ^= quint8(b);
    }
    return sum;
}

QByteArray frame(QByteArrayView body) {
    Q_ASSERT(!body.isEmpty() && body.size() <= kMaxBody);
    QByteArray out;
    out.reserve(body.size() + 3);
    out.append(char(kStx));
    out.append(char(body.size()));
    out.append(body);
    // The check byte covers N and the body, not STX: body 01 02 gives N 02 and LRC 02^01^02 = 01.
    out.append(char(lrc(out.sliced(1))));
    return out;
}

FrameScan scanFrame(QByteArrayView bytes) {
    FrameScan scan;
    if (bytes.size() < 2) {
        return scan;
    }
    const int n = quint8(bytes[1]);
    // N 3 needs 6 bytes (STX, N, three body bytes, LRC); fewer means Incomplete, with size left 0.
    if (bytes.size() < n + 3) {
        return scan;
    }
    scan.size = n + 3;
    // A frame with N 0 carries no code, so it is rejected like a bad check byte; size is set
    // either way, so the bytes the frame takes are known.
    if (lrc(bytes.sliced(1, n + 1)) != quint8(bytes[n + 2]) || n == 0) {
        scan.status = FrameScan::Status::BadChecksum;
        return scan;
    }
    scan.status = FrameScan::Status::Complete;
    scan.body = bytes.sliced(2, n).toByteArray();
    return scan;
}

QByteArray codeBytes(Code code) {
    if (twoByteCode(code)) {
        const char both[] = {char(code >> 8), char(code & 0xFF)};
        return QByteArray(both, 2);
    }
    return QByteArray(1, char(code));
}

std::optional<std::pair<Code, int>> readCode(QByteArrayView body) {
    if (body.isEmpty()) {
        return std::nullopt;
    }
    if (quint8(body[0]) != 0xFF) {
        return std::pair{Code(quint8(body[0])), 1};
    }
    if (body.size() < 2) {
        return std::nullopt;
    }
    // Body FF 45 gives code 0xFF45 and length 2.
    return std::pair{Code(0xFF00 | quint8(body[1])), 2};
}

std::optional<Answer> parseAnswer(QByteArrayView body) {
    const auto code = readCode(body);
    // The error byte must follow the code: body 10 00 gives code 10h, error 0 and empty data; body
    // 10 alone gives nullopt.
    if (!code || body.size() < code->second + 1) {
        return std::nullopt;
    }
    Answer answer;
    answer.code = code->first;
    answer.error = quint8(body[code->second]);
    answer.data = body.sliced(code->second + 1).toByteArray();
    return answer;
}

QByteArray answerBody(Code code, quint8 error, QByteArrayView data) {
    QByteArray body = codeBytes(code);
    body.append(char(error));
    body.append(data);
    return body;
}

QByteArray encodeCp866(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out.append(char(u));
            continue;
        }
        char byte = '?';
        // Searches the high half for the character, never choosing B0h-DFh; a character found
        // nowhere stays '?'.
        for (int b = 0x80; b <= 0xFF; ++b) {
            if ((b < 0xB0 || b > 0xDF) && cp866High(quint8(b)) == u) {
                byte = char(b);
                break;
            }
        }
        out.append(byte);
    }
    return out;
}

QString decodeCp866(QByteArrayView bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        const quint8 byte = quint8(b);
        out.append(byte < 0x80 ? QChar(byte) : QChar(cp866High(byte)));
    }
    return out;
}

QByteArray tlv(int tag, QByteArrayView value) {
    QByteArray out;
    out.append(char(tag & 0xFF));
    out.append(char((tag >> 8) & 0xFF));
    out.append(char(value.size() & 0xFF));
    out.append(char((value.size() >> 8) & 0xFF));
    out.append(value);
    return out;
}

// Writer

Writer::Writer(Code code)
    : m_bytes(codeBytes(code)) {}

void Writer::operator()(const Signed16& v) {
    // Two's complement, low byte first: -2 is written FE FF.
    const auto u = quint16(v.value);
    m_bytes.append(char(u & 0xFF));
    m_bytes.append(char(u >> 8));
}

void Writer::twoDigits(int a, int b, int c) {
    m_bytes.append(char(a));
    m_bytes.append(char(b));
    m_bytes.append(char(c));
}

void Writer::operator()(const DateDmy& v) {
    // An unwritable date still writes three zero bytes so the fields after it keep their offsets;
    // the body is then marked not ok.
    if (!v.date.isValid() || v.date.year() < 2000 || v.date.year() > 2099) {
        m_ok = false;
        twoDigits(0, 0, 0);
        return;
    }
    // Each part is one binary byte: 15 March 2024 gives 0F 03 18.
    twoDigits(v.date.day(), v.date.month(), v.date.year() - 2000);
}

void Writer::operator()(const TimeHms& v) {
    if (!v.time.isValid()) {
        m_ok = false;
        twoDigits(0, 0, 0);
        return;
    }
    twoDigits(v.time.hour(), v.time.minute(), v.time.second());
}

void Writer::operator()(const DateYmd& v) {
    if (!v.date.isValid() || v.date.year() < 2000 || v.date.year() > 2099) {
        m_ok = false;
        twoDigits(0, 0, 0);
        return;
    }
    twoDigits(v.date.year() - 2000, v.date.month(), v.date.day());
}

void Writer::operator()(const DateTimeYmdhm& v) {
    (*this)(DateYmd{v.date});
    // An invalid time is written as 00:00 without marking the body not ok; only the date can fail
    // here.
    const QTime t = v.time.isValid() ? v.time : QTime(0, 0);
    m_bytes.append(char(t.hour()));
    m_bytes.append(char(t.minute()));
}

void Writer::text(const QString& text, int min, int max) {
    // Cut at max bytes and padded with 00h to min: "abc" in a Text<40,40> is 3 bytes and 37 zeros.
    QByteArray bytes = cp1251::encode(text).left(max);
    if (bytes.size() < min) {
        bytes.append(QByteArray(min - bytes.size(), '\0'));
    }
    m_bytes.append(bytes);
}

// Reader

bool Reader::take(qsizetype n) {
    // Once one field fails, every later take fails too and leaves its field untouched.
    if (!m_ok || m_data.size() - m_pos < n) {
        m_ok = false;
        return false;
    }
    m_pos += n;
    return true;
}

void Reader::operator()(quint8& v) {
    if (take(1)) {
        v = quint8(m_data[m_pos - 1]);
    }
}

void Reader::operator()(Signed16& v) {
    Le<2> raw;
    (*this)(raw);
    if (m_ok) {
        v.value = qint16(quint16(raw.value));
    }
}

void Reader::operator()(DateDmy& v) {
    if (!take(3)) {
        return;
    }
    // Wire order is day, month, year, so the last byte taken is the year; bytes that name no day
    // give an invalid QDate while ok() stays true.
    v.date = QDate(2000 + quint8(m_data[m_pos - 1]), quint8(m_data[m_pos - 2]),
                   quint8(m_data[m_pos - 3]));
}

void Reader::operator()(TimeHms& v) {
    if (!take(3)) {
        return;
    }
    v.time = QTime(quint8(m_data[m_pos - 3]), quint8(m_data[m_pos - 2]), quint8(m_data[m_pos - 1]));
}

void Reader::operator()(DateYmd& v) {
    if (!take(3)) {
        return;
    }
    v.date = QDate(2000 + quint8(m_data[m_pos - 3]), quint8(m_data[m_pos - 2]),
                   quint8(m_data[m_pos - 1]));
}

void Reader::operator()(DateTimeYmdhm& v) {
    DateYmd date;
    (*this)(date);
    // Fails at once when the date failed, since take refuses after any failure; date and time are
    // stored only when all five bytes were there.
    if (!take(2)) {
        return;
    }
    v.date = date.date;
    v.time = QTime(quint8(m_data[m_pos - 2]), quint8(m_data[m_pos - 1]));
}

void Reader::text(QString& text, int min, int max) {
    const qsizetype left = m_data.size() - m_pos;
    // A fixed text takes exactly min bytes; a variable one takes what is left up to max, e.g.
    // Text<0,40> with 10 bytes left takes 10.
    qsizetype n = min == max ? min : std::min<qsizetype>(left, max);
    if (!take(n)) {
        return;
    }
    QByteArrayView bytes = m_data.sliced(m_pos - n, n);
    if (const qsizetype end = bytes.indexOf('\0'); end >= 0) {
        bytes = bytes.first(end);
    }
    text = cp1251::decode(bytes.toByteArray());
}

void Reader::operator()(Rest& v) {
    if (!m_ok) {
        return;
    }
    v.bytes = m_data.sliced(m_pos).toByteArray();
    m_pos = m_data.size();
}

std::optional<quint64> kopecks(qint64 units) {
    // 12300 units give 123 kopecks; 12345 units (a fraction of a kopeck) and any negative amount
    // give nullopt.
    if (units < 0 || units % kUnitsPerKopeck != 0) {
        return std::nullopt;
    }
    return quint64(units / kUnitsPerKopeck);
}

qint64 unitsOfKopecks(quint64 kopecks) {
    return qint64(kopecks) * kUnitsPerKopeck;
}

} // namespace shtrih_wire
