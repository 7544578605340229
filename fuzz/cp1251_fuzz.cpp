// The Windows-1251 encoder and decoder, and the reading of input files that should be UTF-8.
#include "common/cp1251.h"
#include "fuzz_check.h"

#include <QSet>
#include <QStringDecoder>

namespace {

// The characters the code page has: what its 256 bytes read as, less the unassigned byte.
const QSet<char16_t>& codePage() {
    static const QSet<char16_t> set = [] {
        QSet<char16_t> s;
        for (int b = 0; b < 256; ++b) {
            const QString c = cp1251::decode(QByteArray(1, static_cast<char>(b)));
            if (c.size() == 1 && c[0] != QChar::ReplacementCharacter) {
                s.insert(c[0].unicode());
            }
        }
        return s;
    }();
    return set;
}

// UTF-8 text to the code page and back keeps every character the code page has; every other
// one becomes '?', one for one.
void checkTextRoundTrip(const QString& text) {
    const QByteArray encoded = cp1251::encode(text);
    FUZZ_CHECK(encoded.size() == text.size(), text);
    const QString back = cp1251::decode(encoded);
    FUZZ_CHECK(back.size() == text.size(), text);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        const QChar expected = codePage().contains(c) ? QChar(c) : QChar(u'?');
        FUZZ_CHECK(back[i] == expected, QStringLiteral("position %1 of \"%2\"").arg(i).arg(text));
    }
}

// Bytes read in the code page and written again give the same bytes; only the unassigned byte
// 0x98 comes back as '?'.
void checkBytesRoundTrip(const QByteArray& bytes) {
    QByteArray expected = bytes;
    expected.replace('\x98', '?');
    FUZZ_CHECK(cp1251::encode(cp1251::decode(bytes)) == expected,
               QString::fromLatin1(bytes.toHex()));
}

void checkInputDecoding(const QByteArray& bytes) {
    bool fromCp1251 = true;
    const QString text = cp1251::decodeUtf8OrCp1251(bytes, &fromCp1251);
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString asUtf8 = utf8.decode(bom ? bytes.mid(3) : bytes);
    const bool valid = !utf8.hasError();
    if (bom || valid) {
        FUZZ_CHECK(!fromCp1251 && text == asUtf8, QString::fromLatin1(bytes.toHex()));
    } else {
        FUZZ_CHECK(fromCp1251 && text == cp1251::decode(bytes), QString::fromLatin1(bytes.toHex()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    checkTextRoundTrip(QString::fromUtf8(bytes));
    checkBytesRoundTrip(bytes);
    checkInputDecoding(bytes);
    const QStringList lines = QString::fromUtf8(bytes).split(u'\n');
    QByteArray expected;
    for (const QString& line : lines) {
        expected += cp1251::encode(line) + "\r\n";
    }
    FUZZ_CHECK(cp1251::encodeLines(lines) == expected, QString::fromLatin1(bytes.toHex()));
    return 0;
}
