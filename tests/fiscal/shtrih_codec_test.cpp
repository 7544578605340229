/*
 * Checks the Shtrih wire codec. encode turns a message struct into a body of command code,
 * password and fields; frame wraps a body, and scanFrame unwraps it. parseAnswer splits an answer
 * body into code, error and data, and decode reads the data back into a struct. Money, quantities,
 * dates, code page 866 strings and optional trailing fields are encoded and read back, values that
 * do not fit are reported through the ok flag, and ShtrihTrace::describe turns raw bytes into log
 * lines, masking passwords and anything it cannot parse whole.
 */
#include "fiscal/wire/shtrih_messages.h"
#include "fiscal/wire/shtrih_trace.h"

#include "common/money.h"

#include <gtest/gtest.h>

namespace {

using namespace shtrih_wire;

// Turns hex text with spaces between the bytes into raw bytes.
QByteArray bytes(const char* hex) {
    return QByteArray::fromHex(QByteArray(hex).replace(' ', ""));
}

// Upper-case, space-separated hex, so a failed comparison shows bytes in the same form as the
// expected frames.
std::string hexOf(const QByteArray& b) {
    return b.toHex(' ').toUpper().toStdString();
}

// The worked examples of the protocol notes, byte for byte.
TEST(ShtrihCodec, RequestsOfTheWorkedExamples) {
    struct Case {
        const char* name;
        QByteArray body;
        const char* frame;
    };
    // The e-mail request carries a TLV with tag 1008 whose value is the address in code page 866.
    msg::SendTlv email;
    email.password.value = 30;
    email.tlv.bytes = tlv(1008, encodeCp866(QStringLiteral("a@b.ru")));
    const Case cases[] = {
        {"10h short status", encode(msg::PasswordOnly<msg::kShortStatus>{{30}}),
         "02 05 10 1E 00 00 00 0B"},
        {"FF01h FN status", encode(msg::PasswordOnly<msg::kFnStatus>{{30}}),
         "02 06 FF 01 1E 00 00 00 E6"},
        {"FF40h shift parameters", encode(msg::PasswordOnly<msg::kFnShiftParameters>{{30}}),
         "02 06 FF 40 1E 00 00 00 A7"},
        {"FF0Ch e-mail", encode(email), "02 10 FF 0C 1E 00 00 00 F0 03 06 00 61 40 62 2E 72 75 62"},
    };
    // Each case is checked both ways: framing the encoded body must give the expected bytes, and
    // scanning those bytes must give a complete frame with the same body.
    for (const Case& c : cases) {
        EXPECT_EQ(hexOf(frame(c.body)), hexOf(bytes(c.frame))) << c.name;
        const FrameScan scan = scanFrame(bytes(c.frame));
        EXPECT_EQ(scan.status, FrameScan::Status::Complete) << c.name;
        EXPECT_EQ(scan.body, c.body) << c.name;
    }
}

TEST(ShtrihCodec, AnswersOfTheWorkedExamples) {
    // 85h: no error, operator 1, change 0.
    FrameScan scan = scanFrame(bytes("02 08 85 00 01 00 00 00 00 00 8C"));
    ASSERT_EQ(scan.status, FrameScan::Status::Complete);
    // parseAnswer takes the one-byte code 85h and the error byte, and leaves the rest as data for
    // decode.
    std::optional<Answer> answer = parseAnswer(scan.body);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, 0x85);
    EXPECT_EQ(answer->error, 0);
    const auto closed = decode<msg::ClassicClosed>(answer->data);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->operatorNumber, 1);
    EXPECT_EQ(closed->change.value, 0u);

    // 10h: operator 30, flags 0282h, mode 2, sub-mode 0.
    scan = scanFrame(bytes("02 10 10 00 1E 82 02 02 00 00 9F E5 00 00 00 00 00 00 E6"));
    ASSERT_EQ(scan.status, FrameScan::Status::Complete);
    answer = parseAnswer(scan.body);
    ASSERT_TRUE(answer);
    const auto status = decode<msg::ShortStatus>(answer->data);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->operatorNumber, 30);
    EXPECT_EQ(status->flags.value, 0x0282u);
    EXPECT_EQ(status->mode, 2);
    EXPECT_EQ(status->subMode, 0);

    // FF40h of a third-party test: shift open, shift 308, receipt 5.
    answer = parseAnswer(bytes("FF 40 00 01 34 01 05 00"));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->code, 0xFF40);
    const auto shift = decode<msg::ShiftParameters>(answer->data);
    ASSERT_TRUE(shift);
    EXPECT_EQ(shift->shiftOpen, 1);
    EXPECT_EQ(shift->shiftNumber.value, 308u);
    EXPECT_EQ(shift->receiptNumber.value, 5u);
}

TEST(ShtrihCodec, FramesThatAreDamagedOrNotThereYet) {
    const QByteArray good = bytes("02 05 10 1E 00 00 00 0B");
    // Every proper prefix of a good frame, the empty one included, is Incomplete rather than bad,
    // so a reader keeps waiting for more bytes.
    for (int cut = 0; cut < good.size(); ++cut) {
        EXPECT_EQ(scanFrame(good.first(cut)).status, FrameScan::Status::Incomplete) << cut;
    }
    // Changing the checksum byte and changing a data byte both fail the check, since the checksum
    // covers the data.
    QByteArray badLrc = good;
    badLrc[7] = char(0x0C);
    EXPECT_EQ(scanFrame(badLrc).status, FrameScan::Status::BadChecksum);
    QByteArray badData = good;
    badData[4] = char(0x01);
    EXPECT_EQ(scanFrame(badData).status, FrameScan::Status::BadChecksum);
    EXPECT_EQ(scanFrame(bytes("02 00 00")).status, FrameScan::Status::BadChecksum)
        << "an empty body is no frame";
    // A frame followed by what comes next takes its own bytes only.
    const FrameScan scan = scanFrame(good + bytes("06 FF"));
    // size is the good frame's 8 bytes, not the 10 that were scanned.
    EXPECT_EQ(scan.size, good.size());

    // A code needs an error byte after it: two bytes in all for a plain code, three for an
    // FF-prefixed one; "FF 45 45" is an answer with error 0x45 and empty data.
    EXPECT_FALSE(parseAnswer(bytes("10"))) << "no error byte";
    EXPECT_FALSE(parseAnswer(bytes("FF"))) << "half a two-byte code";
    EXPECT_FALSE(parseAnswer(bytes("FF 45"))) << "no error byte";
    const std::optional<Answer> refused = parseAnswer(bytes("FF 45 45"));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, 0xFF45);
    EXPECT_EQ(refused->error, 0x45);
    EXPECT_TRUE(refused->data.isEmpty());
}

TEST(ShtrihCodec, ValuesInTheirEncodings) {
    msg::Operation item;
    item.password.value = 1;
    item.type = 1;
    item.quantity.value = 1500000; // 1.5
    item.price.value = 12345;      // 123.45
    item.taxRate = 2;
    item.department = 3;
    item.name.text = QStringLiteral("Хлеб");
    bool ok = false;
    const QByteArray body = encode(item, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(hexOf(body), hexOf(bytes("FF 46 01 00 00 00 01 60 E3 16 00 00 00 39 30 00 00 00 "
                                       "FF FF FF FF FF FF FF FF FF FF 02 03 04 01 D5 EB E5 E1")));
    // sliced(2) drops the two-byte command code; the sum that was never set reads back as
    // msg::kComputed.
    const auto back = decode<msg::Operation>(body.sliced(2));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->quantity.value, 1500000u);
    EXPECT_EQ(back->sum.value, msg::kComputed);
    EXPECT_EQ(back->name.text, QStringLiteral("Хлеб"));

    // Dates of the classic commands are DD MM YY, of the fiscal storage YY MM DD.
    msg::DateRequest<msg::kSetDate> date;
    date.password.value = 30;
    date.date.date = QDate(2024, 3, 1);
    EXPECT_EQ(hexOf(encode(date)), hexOf(bytes("22 1E 00 00 00 01 03 18")));
    const auto expiry = decode<msg::FnExpiry>(bytes("19 0C 1F"));
    ASSERT_TRUE(expiry);
    EXPECT_EQ(expiry->date.date, QDate(2025, 12, 31));
    msg::SetTime time;
    time.time.time = QTime(9, 5, 7);
    EXPECT_EQ(hexOf(encode(time)), hexOf(bytes("21 00 00 00 00 09 05 07")));

    // A line is padded with zero bytes to 40, sent whole up to 200 and cut beyond.
    msg::PrintLine line;
    line.text.text = QStringLiteral("Итого");
    const QByteArray printed = encode(line);
    // One code byte, four password bytes and one more byte come before the 40 text bytes; "Итого"
    // fills five of them in code page 866, and the remaining 35 are zeros.
    EXPECT_EQ(printed.size(), 1 + 4 + 1 + 40);
    EXPECT_EQ(printed.sliced(6, 5), QByteArray("\xC8\xF2\xEE\xE3\xEE"));
    EXPECT_EQ(printed.sliced(11), QByteArray(35, '\0'));
    // A 60-character line goes out unpadded, and a 260-character line is cut to 200.
    line.text.text = QString(60, u'a');
    EXPECT_EQ(encode(line).size(), 6 + 60);
    line.text.text = QString(260, u'a');
    EXPECT_EQ(encode(line).size(), 6 + 200);

    // The discount of a classic close is signed; a surcharge is negative.
    msg::CloseClassic close;
    close.discount.value = -150;
    // sliced(1) skips the one-byte code; -150 comes back as -150, so the field is read as signed.
    const auto closeBack = decode<msg::CloseClassic>(encode(close).sliced(1));
    ASSERT_TRUE(closeBack);
    EXPECT_EQ(closeBack->discount.value, -150);

    // The fiscal format's strings are in code page 866.
    EXPECT_EQ(encodeCp866(QStringLiteral("Ёж ёлка АЯаяпр")),
              QByteArray("\xF0\xA6 \xF1\xAB\xAA\xA0 \x80\x9F\xA0\xEF\xAF\xE0"));
    EXPECT_EQ(decodeCp866(encodeCp866(QStringLiteral("Покупатель №1"))),
              QStringLiteral("Покупатель №1"));
    // A character outside code page 866 becomes '?'.
    EXPECT_EQ(encodeCp866(QStringLiteral("€")), QByteArray("?"));
}

TEST(ShtrihCodec, ValuesThatDoNotFitAreRefused) {
    msg::Cash<msg::kCashIn> cash;
    // 2^40 needs six bytes, so encode clears ok rather than writing a truncated value.
    cash.sum.value = 1ULL << 40;
    bool ok = true;
    encode(cash, &ok);
    EXPECT_FALSE(ok) << "six bytes of money in a five-byte field";

    msg::DateRequest<msg::kSetDate> date;
    date.date.date = QDate(1999, 12, 31);
    encode(date, &ok);
    EXPECT_FALSE(ok) << "the protocol's years are 2000-2099";

    // 12300 money units give 123 kopecks, while 12345 leaves a remainder and yields no value, as
    // does a negative amount.
    EXPECT_EQ(kopecks(Money::fromUnits(12300).units()), 123u);
    EXPECT_FALSE(kopecks(Money::fromUnits(12345).units())) << "a fraction of a kopeck";
    EXPECT_FALSE(kopecks(-100)) << "negative";

    // The tax bit is 1 << (row - 1) for rows 1 to 6, so row 1 gives 1 and row 6 gives 32; row 0
    // gives 0, and row 7 gives nothing.
    EXPECT_EQ(msg::taxRateBit(1), 1);
    EXPECT_EQ(msg::taxRateBit(6), 32);
    EXPECT_EQ(msg::taxRateBit(0), 0);
    EXPECT_FALSE(msg::taxRateBit(7));
    // taxRateRow inverts taxRateBit for every row from 0 to 6; 3 has two bits set, so it maps to
    // no row.
    for (int row = 0; row <= 6; ++row) {
        EXPECT_EQ(msg::taxRateRow(*msg::taxRateBit(row)), row);
    }
    EXPECT_FALSE(msg::taxRateRow(3));
}

// Each answer the driver reads, written as the served emulator writes it and read back; a
// truncated one is refused rather than read short.
TEST(ShtrihCodec, AnswersReadBackAndTruncatedOnesRefused) {
    msg::FullStatus full;
    full.operatorNumber = 30;
    full.mode = 2;
    full.date.date = QDate(2024, 3, 1);
    full.time.time = QTime(9, 30, 15);
    full.serialLow.value = 12340001;
    full.lastClosedShift.value = 7;
    full.inn.value = 770123000100ULL;
    // answerData writes only the fields, without code or error byte; that is 46 bytes here, and
    // removing the last one makes decode refuse.
    QByteArray data = msg::answerData(full);
    EXPECT_EQ(data.size(), 46) << "48 with the code and the error byte";
    auto fullBack = decode<msg::FullStatus>(data);
    ASSERT_TRUE(fullBack);
    EXPECT_EQ(fullBack->inn.value, 770123000100ULL);
    EXPECT_EQ(fullBack->time.time, QTime(9, 30, 15));
    // serialHigh is an optional trailing field: absent unless set, and read back once it is
    // present.
    EXPECT_FALSE(fullBack->serialHigh.value);
    full.serialHigh.value = Le<2>{1};
    fullBack = decode<msg::FullStatus>(msg::answerData(full));
    ASSERT_TRUE(fullBack && fullBack->serialHigh.value);
    EXPECT_FALSE(decode<msg::FullStatus>(data.first(45)));

    msg::FnStatus fn;
    fn.serial.bytes = "9999078900010001";
    fn.lastDocument.value = 4242;
    fn.dateTime = {QDate(2024, 3, 1), QTime(9, 30)};
    data = msg::answerData(fn);
    EXPECT_EQ(data.size(), 30) << "N = 33";
    const auto fnBack = decode<msg::FnStatus>(data);
    ASSERT_TRUE(fnBack);
    EXPECT_EQ(fnBack->lastDocument.value, 4242u);
    EXPECT_EQ(fnBack->serial.bytes, QByteArray("9999078900010001"));
    EXPECT_FALSE(decode<msg::FnStatus>(data.first(29)));

    msg::ClosedReceipt closed;
    closed.change.value = 5000;
    closed.document.value = 17;
    closed.fiscalSign.value = 4000000000u;
    data = msg::answerData(closed);
    EXPECT_EQ(data.size(), 13) << "N = 16";
    const auto closedBack = decode<msg::ClosedReceipt>(data);
    ASSERT_TRUE(closedBack);
    EXPECT_EQ(closedBack->document.value, 17u);
    EXPECT_EQ(closedBack->fiscalSign.value, 4000000000u);
    // dateTime is an optional trailing field left unset, yet every prefix shorter than the 13
    // bytes is refused, so the required fields take all 13.
    EXPECT_FALSE(closedBack->dateTime.value);
    for (int cut = 0; cut < 13; ++cut) {
        EXPECT_FALSE(decode<msg::ClosedReceipt>(data.first(cut))) << cut;
    }

    msg::FoundDocument found;
    found.type = 3;
    found.number.value = 45817;
    msg::ReceiptDetails details;
    details.operationType = 1;
    details.total.value = 150000;
    // Receipt details travel as an opaque byte field inside FoundDocument and are decoded in a
    // second step.
    found.details.bytes = msg::answerData(details);
    const auto foundBack = decode<msg::FoundDocument>(msg::answerData(found));
    ASSERT_TRUE(foundBack);
    const auto detailsBack = decode<msg::ReceiptDetails>(foundBack->details.bytes);
    ASSERT_TRUE(detailsBack);
    EXPECT_EQ(detailsBack->total.value, 150000u);

    // Most commands answer with the operator; an answer without it is taken too.
    EXPECT_TRUE(decode<msg::OperatorAnswer>(QByteArray()));
    EXPECT_EQ(decode<msg::OperatorAnswer>(bytes("1E"))->operatorNumber.value, 30);
}

// The second argument marks bytes sent by the host (">" rather than "<"), and the third is the
// request that an answer belongs to.
TEST(ShtrihCodec, TraceMasksPasswords) {
    // Both requests show their password bytes as asterisks, while the checksum stays visible.
    EXPECT_EQ(ShtrihTrace::describe(bytes("02 05 10 1E 00 00 00 0B"), true, {}),
              QStringLiteral("> 02 05 10 ** ** ** ** 0B  10h GetShortECRStatus"));
    EXPECT_EQ(ShtrihTrace::describe(bytes("02 06 FF 01 1E 00 00 00 E6"), true, {}),
              QStringLiteral("> 02 06 FF 01 ** ** ** ** E6  FF01h FNGetStatus"));
    // A lone byte 15 from the device is named NAK.
    EXPECT_EQ(ShtrihTrace::describe(bytes("15"), false, {}), QStringLiteral("< 15  NAK"));

    // A cashier's password written into table 2, field 1, and read from it.
    msg::WriteTable write;
    write.password.value = 30;
    write.table = 2;
    write.row.value = 1;
    write.field = 1;
    // In a write to table 2, field 1, the value bytes are masked as well as the password.
    write.value.bytes = bytes("39 30 00 00");
    const QString written = ShtrihTrace::describe(frame(encode(write)), true, {});
    EXPECT_TRUE(
        written.startsWith(QStringLiteral("> 02 0D 1E ** ** ** ** 02 01 00 01 ** ** ** ** ")))
        << written.toStdString();
    msg::ReadTable read;
    read.password.value = 30;
    read.table = 2;
    read.row.value = 1;
    read.field = 1;
    // The answer's value bytes are masked only because the request passed with it read table 2,
    // field 1, so "39 30" must not appear in the line.
    const QString answer = ShtrihTrace::describe(frame(answerBody(0x1F, 0, bytes("39 30 00 00"))),
                                                 false, encode(read));
    EXPECT_TRUE(answer.startsWith(QStringLiteral("< 02 06 1F 00 ** ** ** ** ")))
        << answer.toStdString();
    EXPECT_FALSE(answer.contains(QStringLiteral("39 30")));
}

// Bytes that are not one whole good frame: a frame cut short or damaged shows only STX, its
// length and its code; control and stray bytes before a frame get a line of their own.
TEST(ShtrihCodec, TraceMasksWhatItCannotReadWhole) {
    msg::ReadTable read;
    read.password.value = 30;
    read.table = 2;
    read.row.value = 1;
    read.field = 1;
    const QByteArray cashierPassword = encode(read);
    struct Case {
        const char* bytes;
        bool fromHost;
        QByteArray request;
        const char* line;
    };
    // Where the frame is whole, its error byte 0 is shown and only the four value bytes are
    // masked; a damaged frame masks everything after its code, the checksum included.
    const Case cases[] = {
        {"02 06 1F 00 39 30 00 00 11", false, cashierPassword,
         "< 02 06 1F ** ** ** ** ** **  кадр повреждён"},
        {"02 06 1F 00 39 30", false, cashierPassword, "< 02 06 1F ** ** **  кадр оборван"},
        {"FF 02 06 1F 00 39 30 00 00 10", false, cashierPassword,
         "< FF  FF\n< 02 06 1F 00 ** ** ** ** 10  1Fh ReadTable: ошибка 0"},
        {"06 02 06 1F 00 39 30 00 00 10 FF", false, cashierPassword,
         "< 06  ACK\n< 02 06 1F 00 ** ** ** ** 10  1Fh ReadTable: ошибка 0\n< FF  FF"},
        {"FF FF 02 06 1F 00 39 30 00 00 11 02 06", false, cashierPassword,
         "< FF FF  FF FF\n< 02 06 1F ** ** ** ** ** **  кадр повреждён\n< 02 06  кадр оборван"},
        {"02 05 10 1E 00 00 00 0C", true, {}, "> 02 05 10 ** ** ** ** **  кадр повреждён"},
        {"02 06 FF 01 1E 00 00", true, {}, "> 02 06 FF 01 ** ** **  кадр оборван"},
        {"02", true, {}, "> 02  кадр оборван"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ShtrihTrace::describe(bytes(c.bytes), c.fromHost, c.request).toStdString(),
                  c.line)
            << c.bytes;
    }
}

} // namespace
