/*
 * Covers the stages that turn a receipt file into work grids. readInputFile loads the bytes and
 * receiptFileLines splits them into lines. receiptLineKind sorts each line by its tag, and
 * splitFields cuts it at bars. fillReceiptTables then places the fields into the head, goods and
 * closing grids of WorkTables, addressed as cell(field, row). Goods rows use the line's index in
 * the file, while the header and closing keep row 0, and ClearTable is used between files.
 */
#include "exchange/receipt_file.h"

#include "support/temp_dir.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

QStringList list(std::initializer_list<const char*> items) {
    QStringList result;
    for (const char* item : items) {
        result.append(QString::fromUtf8(item));
    }
    return result;
}

} // namespace

// CR, LF and CR LF each end one line, and a single final break adds no line. LF followed by CR
// counts as two breaks, and a second trailing break leaves an empty line.
TEST(ReceiptFile, LinesFromBytes) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QStringList lines;
    };
    const Case cases[] = {
        {"CR LF", "head|1\r\ngoods|2\r\nend|3", list({"head|1", "goods|2", "end|3"})},
        {"LF", "head|1\ngoods|2\nend|3", list({"head|1", "goods|2", "end|3"})},
        {"CR", "head|1\rgoods|2\rend|3", list({"head|1", "goods|2", "end|3"})},
        {"mixed", "a\r\nb\nc\rd", list({"a", "b", "c", "d"})},
        {"LF CR is two breaks", "a\n\rb", list({"a", "", "b"})},
        {"trailing break", "a\r\nb\r\n", list({"a", "b"})},
        {"two trailing breaks", "a\r\n\r\n", list({"a", ""})},
        {"blank line kept", "a\r\n\r\nb", list({"a", "", "b"})},
        {"BOM skipped", "\xEF\xBB\xBFhead|1\r\n", list({"head|1"})},
        {"UTF-8 text", "goods|1|\xD0\xA1\xD1\x8B\xD1\x80", list({"goods|1|Сыр"})},
        {"empty", "", QStringList()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(receiptFileLines(c.bytes), c.lines) << c.name;
    }
}

TEST(ReceiptFile, SplitFields) {
    struct Case {
        const char* line;
        QStringList fields;
    };
    // A field starting with a quote runs to the closing quote, may hold bars, and reads a doubled
    // quote as one. Text after the closing quote becomes a field of its own. A missing closing
    // quote takes the rest of the line, and a quote inside an unquoted field stays literal.
    const Case cases[] = {
        {"head|1|2", list({"head", "1", "2"})},
        {"head|1|", list({"head", "1", ""})},
        {"head||3", list({"head", "", "3"})},
        {"goods| a b |x", list({"goods", " a b ", "x"})},
        {"", list({""})},
        {"goods|\"a|b\"|c", list({"goods", "a|b", "c"})},
        {"goods|\"say \"\"hi\"\"\"|c", list({"goods", "say \"hi\"", "c"})},
        {"goods|\"\"|c", list({"goods", "", "c"})},
        {"goods|\"ab\"cd|e", list({"goods", "ab", "cd", "e"})},
        {"goods|\"ab\" |e", list({"goods", "ab", " ", "e"})},
        {"goods|\"ab\"", list({"goods", "ab"})},
        {"goods|\"ab\"|", list({"goods", "ab", ""})},
        {"goods|\"a|b", list({"goods", "a|b"})},
        {"goods|a\"b|c", list({"goods", "a\"b", "c"})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(splitFields(QString::fromUtf8(c.line)), c.fields) << c.line;
    }
}

TEST(ReceiptFile, LineKindByFirstCharactersExactly) {
    struct Case {
        const char* line;
        ReceiptLineKind kind;
    };
    // The tag is a case-sensitive prefix test at the very start of the line: "header" counts as
    // Head, while a leading blank, a tab or a capital gives Other.
    const Case cases[] = {
        {"head|1", ReceiptLineKind::Head},     {"header|1", ReceiptLineKind::Head},
        {"Head|1", ReceiptLineKind::Other},    {" head|1", ReceiptLineKind::Other},
        {"goods|1", ReceiptLineKind::Goods},   {"GOODS|1", ReceiptLineKind::Other},
        {"\tgoods|1", ReceiptLineKind::Other}, {"end", ReceiptLineKind::End},
        {"End|1", ReceiptLineKind::Other},     {"", ReceiptLineKind::Other},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(receiptLineKind(QString::fromUtf8(c.line)), c.kind) << c.line;
    }
}

TEST(ReceiptFile, GoodsRowsFollowTheFileLineIndex) {
    WorkTables tables;
    // Line indexes are head 0, blank 1, goods A 2, comment 3, goods B 4, indented goods 5 and end
    // 6. The goods grid gets one row per file line, and count includes only the two tagged goods
    // lines.
    const int count = fillReceiptTables(list({"head|1|doc", "", "goods|A|Сыр", "комментарий",
                                              "goods|B|Хлеб", " goods|C", "end|0|5"}),
                                        tables);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(tables.headGrid.cell(2, 0), QStringLiteral("doc"));
    EXPECT_EQ(tables.goodsGrid.rowCount(), 7);
    EXPECT_EQ(tables.goodsGrid.cell(0, 1), QString());
    EXPECT_EQ(tables.goodsGrid.cell(1, 2), QStringLiteral("A"));
    EXPECT_EQ(tables.goodsGrid.cell(1, 4), QStringLiteral("B"));
    EXPECT_EQ(tables.goodsGrid.cell(1, 5), QString()) << "a blank before the tag is no goods line";
    EXPECT_EQ(tables.endGrid.cell(2, 0), QStringLiteral("5"));
}

TEST(ReceiptFile, LastClosingLineWins) {
    WorkTables tables;
    // The later closing line replaces the earlier one wholly, so the earlier fields 3 and 4 do not
    // linger. It stays in row 0 even though it sits at index 3 of the file.
    fillReceiptTables(list({"head|1", "end|1|2|3|4|5", "goods|A", "end|9|8"}), tables);
    EXPECT_EQ(tables.endGrid.cell(0, 0), QStringLiteral("end"));
    EXPECT_EQ(tables.endGrid.cell(1, 0), QStringLiteral("9"));
    EXPECT_EQ(tables.endGrid.cell(2, 0), QStringLiteral("8"));
    EXPECT_EQ(tables.endGrid.cell(3, 0), QString());
    EXPECT_EQ(tables.endGrid.cell(5, 0), QString());
    EXPECT_EQ(tables.endGrid.cell(1, 3), QString());
}

TEST(ReceiptFile, NothingOfAnEarlierFileSurvivesClearTable) {
    WorkTables tables;
    fillReceiptTables(list({"head|1|doc|0|mail|1|30|0|inn|name", "goods|A|a", "goods|B|b",
                            "goods|C|c", "end|0|1|2|3"}),
                      tables);
    // After ClearTable, the shorter second file must leave only its own cells; the checks probe
    // cells where the first file had values, such as header field 9 and goods row 3.
    tables.ClearTable();
    const int count = fillReceiptTables(list({"head|2", "goods|Z", "end|0"}), tables);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(tables.headGrid.cell(1, 0), QStringLiteral("2"));
    EXPECT_EQ(tables.headGrid.cell(2, 0), QString());
    EXPECT_EQ(tables.headGrid.cell(9, 0), QString());
    EXPECT_EQ(tables.goodsGrid.cell(1, 1), QStringLiteral("Z"));
    EXPECT_EQ(tables.goodsGrid.cell(2, 1), QString());
    EXPECT_EQ(tables.goodsGrid.cell(1, 2), QString());
    EXPECT_EQ(tables.goodsGrid.cell(1, 3), QString());
    EXPECT_EQ(tables.endGrid.cell(2, 0), QString());
}

TEST(ReceiptFile, ReadsAFileFromDisk) {
    TempDataDir dir;
    const QString path = dir.filePath(QStringLiteral("ch_17.txt"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\xEF\xBB\xBFhead|3|\xD0\x94-1\r\ngoods|A|x\r\ngoods|B|y\r\nend|0|10\r\n");
    file.close();

    WorkTables tables;
    // The byte-order mark is dropped before the tag is matched, so the first line is still read as
    // the header.
    EXPECT_EQ(fillReceiptTables(receiptFileLines(readInputFile(path)), tables), 2);
    EXPECT_EQ(tables.headGrid.cell(0, 0), QStringLiteral("head"));
    EXPECT_EQ(tables.headGrid.cell(2, 0), QStringLiteral("Д-1"));
    EXPECT_EQ(tables.goodsGrid.cell(1, 2), QStringLiteral("B"));
    EXPECT_EQ(tables.endGrid.cell(2, 0), QStringLiteral("10"));

    // A missing path throws InputFileError rather than yielding empty bytes.
    EXPECT_THROW(readInputFile(dir.filePath(QStringLiteral("ch_missing.txt"))), InputFileError);
}
