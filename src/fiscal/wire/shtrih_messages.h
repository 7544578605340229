#pragma once

#include "fiscal/wire/shtrih_codec.h"

// The requests and answers of the commands the Shtrih-M driver interface uses, as the maker's
// protocol lays them out. Each type lists its fields in wire order once, for both
// directions: the host writes requests and reads answers, the served emulator the reverse.
// An answer type holds the data after the error byte; a refused command's answer is only the
// code and the error byte.
//
// Where the notes give two layouts, the choice is made here (marked "Choice:"), so a finding
// on a real device changes one line.
namespace shtrih_wire::msg {

using Password = Le<4>;
using Kopecks = Le<5>;

// Line sum and tax sum of an item that the device is to compute: all five bytes FFh.
inline constexpr quint64 kComputed = 0xFFFFFFFFFFULL;

// Commands whose request is only the password.
template <Code C> struct PasswordOnly {
    static constexpr Code kCode = C;
    Password password;
    template <class V> void fields(V& v) { v(password); }
};

inline constexpr Code kShortStatus = 0x10;
inline constexpr Code kFullStatus = 0x11;
inline constexpr Code kBeep = 0x13;
inline constexpr Code kCashRegister = 0x1A;
inline constexpr Code kOperationRegister = 0x1B;
inline constexpr Code kWriteTable = 0x1E;
inline constexpr Code kReadTable = 0x1F;
inline constexpr Code kSetTime = 0x21;
inline constexpr Code kSetDate = 0x22;
inline constexpr Code kConfirmDate = 0x23;
inline constexpr Code kCut = 0x25;
inline constexpr Code kFontParameters = 0x26;
inline constexpr Code kFeed = 0x29;
inline constexpr Code kFieldStructure = 0x2E;
inline constexpr Code kPrintLine = 0x17;
inline constexpr Code kPrintLineWithFont = 0x2F;
inline constexpr Code kXReport = 0x40;
inline constexpr Code kZReport = 0x41;
inline constexpr Code kDepartmentReport = 0x42;
inline constexpr Code kCashierReport = 0x44;
inline constexpr Code kCashIn = 0x50;
inline constexpr Code kCashOut = 0x51;
inline constexpr Code kSale = 0x80;
inline constexpr Code kReturnSale = 0x82;
inline constexpr Code kCloseReceipt = 0x85;
inline constexpr Code kCancelReceipt = 0x88;
inline constexpr Code kRepeatDocument = 0x8C;
inline constexpr Code kOpenReceipt = 0x8D;
inline constexpr Code kCloseReceiptExtended = 0x8E;
inline constexpr Code kContinuePrint = 0xB0;
inline constexpr Code kOpenShift = 0xE0;
inline constexpr Code kDeviceType = 0xFC;
inline constexpr Code kFnStatus = 0xFF01;
inline constexpr Code kFnExpiry = 0xFF03;
inline constexpr Code kFnFindDocument = 0xFF0A;
inline constexpr Code kFnSendTlv = 0xFF0C;
inline constexpr Code kFnBeginCorrection = 0xFF35;
inline constexpr Code kFnShiftParameters = 0xFF40;
inline constexpr Code kFnCloseReceipt = 0xFF45;
inline constexpr Code kFnOperation = 0xFF46;
inline constexpr Code kFnCorrection = 0xFF4A;
inline constexpr Code kFnBindMarking = 0xFF67;

// Requests

struct OpenReceipt {
    static constexpr Code kCode = kOpenReceipt;
    Password password;
    quint8 type = 0; // 0 sale, 1 buy, 2 sale return, 3 buy return
    template <class V> void fields(V& v) { v(password), v(type); }
};

// FF46h. Choice: the layout with the line-sum field ([D17], [PHP], [KU]); the name in
// Windows-1251 ([PHP], [KU]; [D17] says ASCII), not padded.
struct Operation {
    static constexpr Code kCode = kFnOperation;
    Password password;
    quint8 type = 1; // tag 1054: 1 income, 2 income return, 3 expense, 4 expense return
    Le<6> quantity;  // millionths
    Kopecks price;
    Kopecks sum{kComputed};
    Kopecks taxSum{kComputed};
    quint8 taxRate = 0; // bit mask, see taxRateBit()
    quint8 department = 0;
    quint8 paymentMethod = 4;  // tag 1214
    quint8 paymentSubject = 1; // tag 1212
    Text<0, 128> name;
    template <class V> void fields(V& v) {
        v(password), v(type), v(quantity), v(price), v(sum), v(taxSum), v(taxRate), v(department),
            v(paymentMethod), v(paymentSubject), v(name);
    }
};

// FF45h. Choice: the tax sums are sent as 0: the device computes taxes itself when table 1
// says so, and the notes give no "not given" marker for this command.
struct CloseReceipt {
    static constexpr Code kCode = kFnCloseReceipt;
    Password password;
    std::array<Kopecks, 16> sums{};
    quint8 rounding = 0;
    std::array<Kopecks, 6> taxes{};
    quint8 taxSystem = 0; // one bit of tag 1055
    Text<0, 64> text;
    template <class V> void fields(V& v) {
        v(password), v(sums), v(rounding), v(taxes), v(taxSystem), v(text);
    }
};

// FF0Ch: one TLV of the open document (the buyer's e-mail, tags of the receipt).
struct SendTlv {
    static constexpr Code kCode = kFnSendTlv;
    Password password;
    Rest tlv;
    template <class V> void fields(V& v) { v(password), v(tlv); }
};

// FF67h: a marking code bound to the item registered last.
struct BindMarking {
    static constexpr Code kCode = kFnBindMarking;
    Password password;
    quint8 length = 0;
    Rest code;
    template <class V> void fields(V& v) { v(password), v(length), v(code); }
};

struct FindDocument {
    static constexpr Code kCode = kFnFindDocument;
    Password password;
    Le<4> number;
    template <class V> void fields(V& v) { v(password), v(number); }
};

// FF4Ah. The sums in order: total, cash, electronic, prepayment, postpayment,
// counter-provision, VAT 20 %, VAT 10 %, turnover at 0 %, turnover without VAT, VAT 20/120,
// VAT 10/110. Choice: correction type 0 self-initiated / 1 by order and calculation sign as
// tag 1054 (1 income, 3 expense), as the fiscal format has them; FF35h is sent first.
struct Correction {
    static constexpr Code kCode = kFnCorrection;
    Password password;
    quint8 correctionType = 0;
    quint8 calculationSign = 1;
    std::array<Kopecks, 12> sums{};
    quint8 taxSystem = 0;
    template <class V> void fields(V& v) {
        v(password), v(correctionType), v(calculationSign), v(sums), v(taxSystem);
    }
};

template <Code C> struct Cash {
    static constexpr Code kCode = C;
    Password password;
    Kopecks sum;
    template <class V> void fields(V& v) { v(password), v(sum); }
};

// Choice: the register number is one byte (the notes: "or 2 bytes on some models").
template <Code C> struct Register {
    static constexpr Code kCode = C;
    Password password;
    quint8 number = 0;
    template <class V> void fields(V& v) { v(password), v(number); }
};

struct TableAddress {
    Password password;
    quint8 table = 0;
    Le<2> row;
    quint8 field = 0;
};

struct ReadTable : TableAddress {
    static constexpr Code kCode = kReadTable;
    template <class V> void fields(V& v) { v(password), v(table), v(row), v(field); }
};

struct WriteTable : TableAddress {
    static constexpr Code kCode = kWriteTable;
    Rest value; // an integer field: little-endian of the field's size; text: Windows-1251
    template <class V> void fields(V& v) { v(password), v(table), v(row), v(field), v(value); }
};

// Choice: a table value travels in one frame, so a text field is cut to this many bytes
// ([D17]: "up to 246 on some models").
inline constexpr int kMaxTableValue = 246;

struct FieldStructure {
    static constexpr Code kCode = kFieldStructure;
    Password password;
    quint8 table = 0;
    quint8 field = 0;
    template <class V> void fields(V& v) { v(password), v(table), v(field); }
};

struct FontParameters {
    static constexpr Code kCode = kFontParameters;
    Password password;
    quint8 font = 1;
    template <class V> void fields(V& v) { v(password), v(font); }
};

// 17h. Choice: flags 02h (the receipt tape); the text padded to the 40 bytes every model takes
// and sent whole up to 200 bytes ("40 or up to Y", Y the model's maximum command length), so
// the device lays out a line wider than 40 on its paper; a longer text goes as several
// commands.
inline constexpr quint8 kReceiptTape = 0x02;
inline constexpr int kLineBytes = 40;
inline constexpr int kMaxLineBytes = 200;
struct PrintLine {
    static constexpr Code kCode = kPrintLine;
    Password password;
    quint8 flags = kReceiptTape;
    Text<kLineBytes, kMaxLineBytes> text;
    template <class V> void fields(V& v) { v(password), v(flags), v(text); }
};

struct PrintLineWithFont {
    static constexpr Code kCode = kPrintLineWithFont;
    Password password;
    quint8 flags = kReceiptTape;
    quint8 font = 1;
    Text<kLineBytes, kMaxLineBytes> text;
    template <class V> void fields(V& v) { v(password), v(flags), v(font), v(text); }
};

struct Feed {
    static constexpr Code kCode = kFeed;
    Password password;
    quint8 flags = kReceiptTape;
    quint8 lines = 1;
    template <class V> void fields(V& v) { v(password), v(flags), v(lines); }
};

// Choice: a full cut (type 0).
struct Cut {
    static constexpr Code kCode = kCut;
    Password password;
    quint8 type = 0;
    template <class V> void fields(V& v) { v(password), v(type); }
};

struct SetTime {
    static constexpr Code kCode = kSetTime;
    Password password;
    TimeHms time;
    template <class V> void fields(V& v) { v(password), v(time); }
};

template <Code C> struct DateRequest {
    static constexpr Code kCode = C;
    Password password;
    DateDmy date;
    template <class V> void fields(V& v) { v(password), v(date); }
};

// 80h, 82h. Choice: the quantity in thousandths (third-party sources; the maker's notes give
// only the range).
template <Code C> struct ClassicItem {
    static constexpr Code kCode = C;
    Password password;
    Le<5> quantity; // thousandths
    Kopecks price;
    quint8 department = 0;
    std::array<quint8, 4> taxes{};
    Text<kLineBytes, kLineBytes> text;
    template <class V> void fields(V& v) {
        v(password), v(quantity), v(price), v(department), v(taxes), v(text);
    }
};

struct CloseClassic {
    static constexpr Code kCode = kCloseReceipt;
    Password password;
    std::array<Kopecks, 4> sums{};
    Signed16 discount;
    std::array<quint8, 4> taxes{};
    Text<kLineBytes, kLineBytes> text;
    template <class V> void fields(V& v) { v(password), v(sums), v(discount), v(taxes), v(text); }
};

struct CloseExtended {
    static constexpr Code kCode = kCloseReceiptExtended;
    Password password;
    std::array<Kopecks, 16> sums{};
    Signed16 discount;
    std::array<quint8, 4> taxes{};
    Text<kLineBytes, kLineBytes> text;
    template <class V> void fields(V& v) { v(password), v(sums), v(discount), v(taxes), v(text); }
};

struct DeviceTypeRequest {
    static constexpr Code kCode = kDeviceType;
    template <class V> void fields(V&) {}
};

// Answers (the data after the error byte)

// Most commands answer with the operator's number. Choice: an answer without it is taken too
// (E0h: the maker's text lists no error byte, a third-party test has error and operator).
struct OperatorAnswer {
    Optional<quint8> operatorNumber;
    template <class V> void fields(V& v) { v(operatorNumber); }
};

// 10h. Choice: the 16-byte layout with the third-party offsets; the last print result, which
// the notes place either at byte 14 or after it, is not read.
struct ShortStatus {
    quint8 operatorNumber = 0;
    Le<2> flags;
    quint8 mode = 0;
    quint8 subMode = 0;
    quint8 operationsLow = 0;
    quint8 batteryVoltage = 0;
    quint8 supplyVoltage = 0;
    quint8 fpError = 0;
    quint8 eklzError = 0;
    quint8 operationsHigh = 0;
    Raw<3> reserved;
    template <class V> void fields(V& v) {
        v(operatorNumber), v(flags), v(mode), v(subMode), v(operationsLow), v(batteryVoltage),
            v(supplyVoltage), v(fpError), v(eklzError), v(operationsHigh), v(reserved);
    }
};

// 11h. Choice: the 48-byte layout with the reserved bytes of the older models (every
// third-party parser); the INN as a little-endian number ([PHP]; [PY] reads it big-endian);
// the serial number's high word read when the device sends it (N = 50).
struct FullStatus {
    quint8 operatorNumber = 0;
    Raw<2> firmwareVersion;
    Le<2> firmwareBuild;
    Raw<3> firmwareDate;
    quint8 hallNumber = 1;
    Le<2> documentNumber;
    Le<2> flags;
    quint8 mode = 0;
    quint8 subMode = 0;
    quint8 port = 0; // 0-127 a serial port, 128 TCP
    Raw<7> reserved1;
    DateDmy date;
    TimeHms time;
    quint8 reserved2 = 0;
    Le<4> serialLow;
    Le<2> lastClosedShift;
    Raw<2> reserved3;
    quint8 registrations = 0;
    quint8 registrationsLeft = 0;
    Le<6> inn;
    Optional<Le<2>> serialHigh;
    template <class V> void fields(V& v) {
        v(operatorNumber), v(firmwareVersion), v(firmwareBuild), v(firmwareDate), v(hallNumber),
            v(documentNumber), v(flags), v(mode), v(subMode), v(port), v(reserved1), v(date),
            v(time), v(reserved2), v(serialLow), v(lastClosedShift), v(reserved3), v(registrations),
            v(registrationsLeft), v(inn), v(serialHigh);
    }
};

// Flags of 10h and 11h that the driver reads.
inline constexpr quint16 kFlagReceiptRoll = 1 << 1;
inline constexpr quint16 kFlagReceiptPaper = 1 << 7;
// An INN of six FFh bytes, and a serial number of four, are "not set".
inline constexpr quint64 kInnNotSet = 0xFFFFFFFFFFFFULL;
inline constexpr quint64 kSerialNotSet = 0xFFFFFFFFULL;

struct FnStatus {
    quint8 phase = 0;
    quint8 document = 0;
    quint8 documentData = 0;
    quint8 shiftOpen = 0;
    quint8 warnings = 0;
    DateTimeYmdhm dateTime;
    Raw<16> serial;
    Le<4> lastDocument;
    template <class V> void fields(V& v) {
        v(phase), v(document), v(documentData), v(shiftOpen), v(warnings), v(dateTime), v(serial),
            v(lastDocument);
    }
};

// FF03h. Choice: the 3-byte date ([D17]); the two re-registration counters of [PY] are read
// when sent and not used.
struct FnExpiry {
    DateYmd date;
    Rest rest;
    template <class V> void fields(V& v) { v(date), v(rest); }
};

struct ShiftParameters {
    quint8 shiftOpen = 0;
    Le<2> shiftNumber;
    Le<2> receiptNumber;
    template <class V> void fields(V& v) { v(shiftOpen), v(shiftNumber), v(receiptNumber); }
};

// Answers of the commands that sign a fiscal document; the date and time come only with the
// table setting of extended answers.
struct ClosedReceipt {
    Kopecks change;
    Le<4> document;
    Le<4> fiscalSign;
    Optional<DateTimeYmdhm> dateTime;
    template <class V> void fields(V& v) { v(change), v(document), v(fiscalSign), v(dateTime); }
};

struct CorrectionSigned {
    Le<2> receiptNumber;
    Le<4> document;
    Le<4> fiscalSign;
    Optional<DateTimeYmdhm> dateTime;
    template <class V> void fields(V& v) {
        v(receiptNumber), v(document), v(fiscalSign), v(dateTime);
    }
};

// FF0Ah. Choice: the layouts of [PHP] (a single third-party source): after the header, a
// receipt or correction receipt has its operation type and total, a shift report its shift.
struct FoundDocument {
    quint8 type = 0;
    quint8 ticketReceived = 0;
    DateTimeYmdhm dateTime;
    Le<4> number;
    Le<4> fiscalSign;
    Rest details;
    template <class V> void fields(V& v) {
        v(type), v(ticketReceived), v(dateTime), v(number), v(fiscalSign), v(details);
    }
};
struct ReceiptDetails {
    quint8 operationType = 0;
    Kopecks total;
    template <class V> void fields(V& v) { v(operationType), v(total); }
};
struct ShiftDetails {
    Le<2> shift;
    template <class V> void fields(V& v) { v(shift); }
};

struct CashAnswer {
    quint8 operatorNumber = 0;
    Le<2> documentNumber;
    template <class V> void fields(V& v) { v(operatorNumber), v(documentNumber); }
};

struct CashRegisterValue {
    quint8 operatorNumber = 0;
    Le<6> value;
    template <class V> void fields(V& v) { v(operatorNumber), v(value); }
};

struct OperationRegisterValue {
    quint8 operatorNumber = 0;
    Le<2> value;
    template <class V> void fields(V& v) { v(operatorNumber), v(value); }
};

struct TableValue {
    Rest value;
    template <class V> void fields(V& v) { v(value); }
};

struct FieldDescription {
    Text<40, 40> name;
    quint8 type = 0; // 0 integer, 1 text
    quint8 size = 0;
    Rest limits; // minimum and maximum of an integer field, each `size` bytes
    template <class V> void fields(V& v) { v(name), v(type), v(size), v(limits); }
};

struct FontDescription {
    Le<2> printWidth;
    quint8 charWidth = 0;
    quint8 charHeight = 0;
    quint8 fonts = 0;
    template <class V> void fields(V& v) { v(printWidth), v(charWidth), v(charHeight), v(fonts); }
};

struct ClassicClosed {
    quint8 operatorNumber = 0;
    Kopecks change;
    Rest link;
    template <class V> void fields(V& v) { v(operatorNumber), v(change), v(link); }
};

struct DeviceType {
    quint8 type = 0;
    quint8 subtype = 0;
    quint8 protocol = 1;
    quint8 subprotocol = 0;
    quint8 model = 0;
    quint8 language = 0;
    Text<0, 250> name;
    template <class V> void fields(V& v) {
        v(type), v(subtype), v(protocol), v(subprotocol), v(model), v(language), v(name);
    }
};

// The data of an answer as bytes, for the served device.
template <class M> QByteArray answerData(const M& message) {
    Writer writer(0);
    const_cast<M&>(message).fields(writer);
    return writer.body().sliced(1);
}

// Tax rate of an item: the row of table 6 (1 VAT 20 %, 2 VAT 10 %, 3 VAT 0 %, 4 without VAT,
// 5 VAT 20/120, 6 VAT 10/110) as the bit of FF46h's rate byte. Choice: the bit mask of [PHP]
// (a single third-party source). 0 for no rate; nullopt for a row without a bit.
std::optional<quint8> taxRateBit(int row);
// The row of a rate byte; nullopt for a byte with no single known bit.
std::optional<int> taxRateRow(quint8 bit);

} // namespace shtrih_wire::msg
