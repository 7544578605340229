/*
 * Scans for the first character that needs escaping and returns the input untouched when there is
 * none; otherwise it copies the clean prefix once and walks the rest, writing each control as a
 * short escape.
 */
#include "common/text_escape.h"

namespace {

bool needsEscape(char16_t c) {
    return (c < 0x20 && c != u'\t') || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

} // namespace

QString escapeControls(const QString& text) {
    qsizetype first = 0;
    while (first < text.size() && !needsEscape(text[first].unicode())) {
        ++first;
    }
    if (first == text.size()) {
        return text; // the usual case: nothing to copy
    }
    QString escaped = text.left(first);
    escaped.reserve(text.size() + 8);
    for (qsizetype i = first; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (!needsEscape(c)) {
            escaped += QChar(c);
        } else if (c == u'\n') {
            escaped += QLatin1String("\\n");
        } else if (c == u'\r') {
            escaped += QLatin1String("\\r");
        } else if (c <= 0xff) {
            escaped += QStringLiteral("\\x%1").arg(int(c), 2, 16, QLatin1Char('0'));
        } else {
            escaped += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
        }
    }
    return escaped;
}
