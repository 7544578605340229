/*
 * Runs escapeControls over a table of inputs: carriage returns, line feeds, NUL, ESC, DEL, U+0085
 * and the Unicode line and paragraph separators become backslash escapes, so the output stays on
 * one line, while tabs and Cyrillic text pass through as they are.
 */
#include "common/text_escape.h"

#include <gtest/gtest.h>

namespace {

TEST(EscapeControls, KeepsEveryLineOneLine) {
    struct Case {
        QString text;
        QString escaped;
    };
    const Case cases[] = {
        {"ch_1.txt", "ch_1.txt"},
        {"Чек №1\tс табуляцией", "Чек №1\tс табуляцией"},
        {"ch_1\nОтложенный чек пробит успешно..txt", "ch_1\\nОтложенный чек пробит успешно..txt"},
        {"a\r\nb", "a\\r\\nb"},
        {QString("a") + QChar(0) + "b", "a\\x00b"},
        {"esc\x1b[31m", "esc\\x1b[31m"},
        {QString("del") + QChar(0x7f), "del\\x7f"},
        {QString("nel") + QChar(0x85), "nel\\x85"},
        {QString("ls") + QChar(0x2028) + "ps" + QChar(0x2029), "ls\\u2028ps\\u2029"},
        {"C:\\tamblo\\in\\", "C:\\tamblo\\in\\"}, // backslashes stay
    };
    for (const Case& c : cases) {
        EXPECT_EQ(escapeControls(c.text), c.escaped) << c.text.toStdString();
    }
}

} // namespace
