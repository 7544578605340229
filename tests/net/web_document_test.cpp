/*
 * Checks parseWebDocument, which reads a JSON object whose "head", "goods", "end" and "report"
 * arrays hold records. Each record is an object whose values become texts by their position. A
 * head "requestId" is kept apart. Values beyond a record's positions are skipped whatever their
 * type. Within the positions, nested arrays or objects refuse the document, as do bad JSON,
 * non-UTF-8 text and deep nesting.
 */
#include "net/web_document.h"

#include <gtest/gtest.h>

namespace {

QStringList list(std::initializer_list<const char*> values) {
    QStringList out;
    for (const char* v : values) {
        out << QString::fromUtf8(v);
    }
    return out;
}

// Values follow the order written, not key order ("z" comes first). A fractional number gets a
// decimal comma (1.5 → "1,5"), while a text "1.5" stays as it is. null becomes "", true becomes
// "true", 1e20 becomes "1e+20", and an integer past 64-bit signed range keeps its digits.
TEST(WebDocument, ValuesCountByPositionAndBecomeTexts) {
    const QByteArray body = R"({"end":[{"s1":100,"s2":"0,5"}],
        "head":[{"z":1,"a":"17","t":0,"mail":"a@b.ru","shop":1,"pwd":null,"tax":true}],
        "goods":[{"q":1.5,"p":"1,5","x":"1.5","big":1e20,"neg":-3,"u":18446744073709551615}]})";
    QString error;
    const auto doc = parseWebDocument(body, &error);
    ASSERT_TRUE(doc) << error.toStdString();
    ASSERT_EQ(doc->head.size(), 1);
    EXPECT_EQ(doc->head[0], list({"1", "17", "0", "a@b.ru", "1", "", "true"}));
    ASSERT_EQ(doc->goods.size(), 1);
    EXPECT_EQ(doc->goods[0], list({"1,5", "1,5", "1.5", "1e+20", "-3", "18446744073709551615"}));
    ASSERT_EQ(doc->end.size(), 1);
    EXPECT_EQ(doc->end[0], list({"100", "0,5"}));
    EXPECT_TRUE(doc->report.isEmpty());
    EXPECT_FALSE(doc->requestId);
}

// In the head, "requestId" is removed from the positions, so "n" is value 1.
TEST(WebDocument, RequestIdInTheHeadTakesNoPosition) {
    QString error;
    const auto doc =
        parseWebDocument(R"({"head":[{"requestId":"order-7","n":2,"d":"x"}]})", &error);
    ASSERT_TRUE(doc) << error.toStdString();
    EXPECT_EQ(doc->head[0], list({"2", "x"}));
    EXPECT_EQ(doc->requestId, QString("order-7"));
    // In other arrays the name means nothing.
    const auto other = parseWebDocument(R"({"goods":[{"requestId":"r"}]})", &error);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->goods[0], list({"r"}));
    EXPECT_FALSE(other->requestId);
}

// Each refusal also sets a non-empty error.
TEST(WebDocument, RefusesWhatIsNotSuchADocument) {
    const char* cases[] = {
        "",
        "not json",
        R"({"head":[{"a":1}])",          // cut short
        R"([{"head":[]}])",              // not an object
        R"({"head":{"a":1}})",           // not an array
        R"({"goods":[1,2]})",            // elements not objects
        R"({"head":[{"a":{"b":1}}]})",   // a value that is an object
        R"({"end":[{"a":[1]}]})",        // a value that is an array
        R"({"head":[{"requestId":5}]})", // an id that is not a text
        "{\"head\":[{\"a\":\"\xff\"}]}", // not UTF-8
    };
    for (const char* body : cases) {
        QString error;
        EXPECT_FALSE(parseWebDocument(QByteArray(body), &error)) << body;
        EXPECT_FALSE(error.isEmpty()) << body;
    }
}

// Positions per record: head 9, goods 11, end 16, report 2. Anything after them, nested arrays and
// objects included, is passed over.
TEST(WebDocument, ValuesBeyondARecordsPositionsArePassedOverWhateverTheyAre) {
    QString error;
    const auto doc = parseWebDocument(
        R"({"head":[{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,
                     "x":[1,{"y":[2]}],"z":{"w":null},"v":"text"}],
            "goods":[{"1":1,"2":2,"3":3,"4":4,"5":5,"6":6,"7":7,"8":8,"9":9,"10":10,"11":11,
                      "extra":{"a":1}}],
            "end":[{"1":1,"2":2,"3":3,"4":4,"5":5,"6":6,"7":7,"8":8,"9":9,"10":10,"11":11,
                    "12":12,"13":13,"14":14,"15":15,"16":16,"17":[17]}],
            "report":[{"k":"Z","n":1,"more":[1,2]}]})",
        &error);
    ASSERT_TRUE(doc) << error.toStdString();
    EXPECT_EQ(doc->head[0], list({"1", "2", "3", "4", "5", "6", "7", "8", "9"}));
    EXPECT_EQ(doc->goods[0].size(), 11);
    EXPECT_EQ(doc->end[0].size(), 16);
    EXPECT_EQ(doc->report[0], list({"Z", "1"}));
    // Within the positions an array is still no value.
    EXPECT_FALSE(parseWebDocument(R"({"goods":[{"1":1,"2":[2]}]})", &error));
    // Each record counts its own positions.
    const auto two = parseWebDocument(
        R"({"end":[{"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11,
                    "l":12,"m":13,"n":14,"o":15,"p":16,"q":[]},{"a":[1]}]})",
        &error);
    EXPECT_FALSE(two) << "the second record's first value is an array";
}

TEST(WebDocument, DeepNestingIsRefusedBeforeParsing) {
    // 200000 nested brackets are refused by a depth check made before JSON parsing.
    const QByteArray deep = QByteArray(200000, '[') + QByteArray(200000, ']');
    QString error;
    EXPECT_FALSE(parseWebDocument(deep, &error));
    // Brackets inside texts do not count.
    const QByteArray text = R"({"head":[{"a":")" + QByteArray(100, '[') + R"(\""}]})";
    EXPECT_TRUE(parseWebDocument(text, &error)) << error.toStdString();
}

// Top-level members other than the four arrays are ignored, whatever their type; "{}" gives empty
// lists.
TEST(WebDocument, MembersOfNoMeaningArePassedOver) {
    QString error;
    const auto empty = parseWebDocument("{}", &error);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->head.isEmpty() && empty->goods.isEmpty() && empty->end.isEmpty());

    const auto other = parseWebDocument(
        R"({"shop":"x","meta":{"a":[1,{"b":2}]},"head":[{"a":1}],"tags":[[1],"x"],"n":null})",
        &error);
    ASSERT_TRUE(other) << error.toStdString();
    EXPECT_EQ(other->head, QList<QStringList>{QStringList{"1"}});
    EXPECT_TRUE(other->goods.isEmpty());
}

} // namespace
