/*
 * Converts between QString and Windows-1251 bytes through one 128-entry table for the bytes from
 * 0x80 up, plus a reverse hash built once from that table for encoding. The input-file decoders
 * choose between UTF-8, UTF-16 and this code page by the byte-order mark, or by whether the bytes
 * are valid UTF-8.
 */
#include "common/cp1251.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringList>
#include <array>

namespace cp1251 {

namespace {

// Unicode code points of bytes 0x80..0xFF (0x98 is unassigned).
constexpr std::array<char16_t, 128> kHigh = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

const QHash<char16_t, char>& reverseTable() {
    // A function-local static, so the table is built on first use and only once, even when first
    // calls come at the same time.
    static const QHash<char16_t, char> table = [] {
        QHash<char16_t, char> t;
        for (int i = 0; i < 128; ++i) {
            // The unassigned byte is left out, so a U+FFFD in the text encodes as '?' rather than
            // as that byte.
            if (kHigh[i] != 0xFFFD) {
                t.insert(kHigh[i], static_cast<char>(0x80 + i));
            }
        }
        return t;
    }();
    return table;
}

} // namespace

QByteArray encode(const QString& text) {
    QByteArray out;
    out.reserve(text.size());
    const auto& table = reverseTable();
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            out.append(static_cast<char>(u));
        } else {
            // Anything not in the table, such as a CJK character, becomes '?'.
            out.append(table.value(u, '?'));
        }
    }
    return out;
}

QString decode(const QByteArray& bytes) {
    QString out;
    out.reserve(bytes.size());
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        // Every byte maps to exactly one character, so decoding never fails; the unassigned byte
        // becomes U+FFFD.
        out.append(u < 0x80 ? QChar(u) : QChar(kHigh[u - 0x80]));
    }
    return out;
}

QByteArray encodeLines(const QStringList& lines) {
    QByteArray out;
    for (const QString& line : lines) {
        out += encode(line);
        // Appended after every line, the last one included; an empty list gives an empty array.
        out += "\r\n";
    }
    return out;
}

QString decodeUtf8OrCp1251(const QByteArray& bytes, bool* fromCp1251) {
    if (fromCp1251) {
        *fromCp1251 = false;
    }
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return QString::fromUtf8(bytes.mid(3));
    }
    // hasError is checked after one call over all the bytes. A single invalid sequence anywhere
    // sends the whole text to Windows-1251, while plain ASCII is valid UTF-8 and returns with
    // *fromCp1251 false.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    if (fromCp1251) {
        *fromCp1251 = true;
    }
    return decode(bytes);
}

QString decodeBomOrCp1251(const QByteArray& bytes) {
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        return QString::fromUtf8(bytes.mid(3));
    }
    if (bytes.startsWith("\xFF\xFE")) {
        return QStringDecoder(QStringDecoder::Utf16LE).decode(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        return QStringDecoder(QStringDecoder::Utf16BE).decode(bytes.mid(2));
    }
    return decode(bytes);
}

} // namespace cp1251
