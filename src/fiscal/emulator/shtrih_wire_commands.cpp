/*
 * Turns raw Shtrih-M protocol requests for one logical device into calls on a driver object and
 * encodes the results as answer frames. run reads the command code and decodes the body into a
 * typed message. It copies the message fields into the driver's property block p, calls the
 * matching driver method, then builds the reply from output properties in that same block or from
 * device state reloaded from the store. Some commands instead run a lambda on the device through
 * runCommand under a permission rule. run yields nullopt instead of a frame for an unreadable
 * code, a failed connection, a DriverError or a kNoConnection result.
 */
#include "fiscal/emulator/shtrih_wire_commands.h"

#include "fiscal/driver_error.h"
#include "fiscal/emulator/shtrih_codes.h"
#include "fiscal/emulator/shtrih_receipt.h"
#include "fiscal/emulator/shtrih_store.h"
#include "fiscal/fiscal_storage.h"
#include "fiscal/fiscal_tags.h"
#include "fiscal/wire/shtrih_commands.h"
#include "fiscal/wire/shtrih_messages.h"

namespace shtrih_emu {

namespace {

using namespace shtrih_wire;

constexpr quint8 kNotSupported = code::kNotSupported;
constexpr quint8 kBadParameters = code::kBadParameters;
constexpr int kMarkingDataMatrix = 17485;
constexpr int kTagString = 7;
constexpr quint8 kTcpPort = 128;
constexpr quint8 kModelShtrihM01F = 250; // ШТРИХ-М-01Ф
constexpr quint8 kFonts = 7;
constexpr quint8 kCharHeight = 24;
constexpr quint8 kPhaseFiscal = 0x03;   // configured, fiscal mode open
constexpr quint8 kWarningExpiry = 0x02; // the storage's term ends within 30 days
constexpr int kExpiryWarningDays = 30;
// For example, a quantity of 1.5 arrives as 1,500,000 millionths; dividing by 100 gives 15,000
// Money units.
constexpr quint64 kMillionthsPerUnit = 100; // FF46h quantities: 1e-6; Money: 1e-4
// For example, a quantity of 1.5 arrives as 1,500 thousandths; multiplying by 10 gives 15,000
// Money units.
constexpr quint64 kThousandthsUnit = 10;    // 80h quantities: 1e-3

// The field a table request names, set as the driver call's address; nullptr for a field
// the device does not have.
const ShtrihFieldDef* addressField(ShtrihProperties& p, int table, quint64 row, int field) {
    const ShtrihFieldDef* def = ShtrihTables::fieldDef(table, field);
    // Only a known field updates the address, so for an unknown field p keeps whatever table, row
    // and field the previous call set. The 64-bit row is narrowed to int.
    if (def) {
        p.TableNumber = table;
        p.RowNumber = int(row);
        p.FieldNumber = field;
    }
    return def;
}

Money money(quint64 kopecks) {
    return Money::fromUnits(unitsOfKopecks(kopecks));
}

quint64 kopecksOf(Money amount) {
    // Zero and negative amounts give 0, and fractions of a kopeck are dropped. At 1e-4 units per
    // unit of money, 12345 units → 123 kopecks.
    return amount.units() <= 0 ? 0 : quint64(amount.units() / 100);
}

quint64 numberOrNotSet(const QString& text, quint64 notSet) {
    bool ok = false;
    // Whitespace is trimmed first. Empty, non-numeric or overflowing text gives the caller's
    // not-set value, while "0012340007" gives 12340007.
    const quint64 value = text.trimmed().toULongLong(&ok);
    return ok ? value : notSet;
}

msg::ShortStatus shortStatus(const ShtrihDevice& device, int operatorNumber) {
    msg::ShortStatus s;
    s.operatorNumber = quint8(operatorNumber);
    const bool paper =
        device.subMode != submode::kPaperOutPassive && device.subMode != submode::kPaperOutActive;
    s.flags.value = paper ? (msg::kFlagReceiptRoll | msg::kFlagReceiptPaper) : 0;
    const int documentKind = device.document ? device.document->checkType : 0;
    // In document mode the open document's check type goes into the high nibble, so mode m with
    // check type 1 is sent as m | 0x10. In other modes, or with no document, only the mode is
    // sent.
    s.mode = quint8(device.mode | (device.mode == mode::kDocument ? documentKind << 4 : 0));
    s.subMode = quint8(device.reportedSubMode());
    // The item count is split into a low and a high byte, so counts above 65535 lose their upper
    // bits.
    const qsizetype items = device.document ? device.document->items.size() : 0;
    s.operationsLow = quint8(items & 0xFF);
    s.operationsHigh = quint8((items >> 8) & 0xFF);
    return s;
}

} // namespace

ShtrihWireCommands::ShtrihWireCommands(const QString& registrarsDir, int ld, bool tcp)
    : m_dir(registrarsDir)
    , m_ld(ld)
    , m_tcp(tcp)
    , m_driver(registrarsDir) {}

// A request whose code cannot be read falls back to the name of command code 0.
QString ShtrihWireCommands::methodOf(QByteArrayView request) {
    const auto code = readCode(request);
    return QString::fromLatin1(commandInfo(code ? code->first : 0).name);
}

// Reuses the driver's active device when it is already m_ld. Otherwise it sets LDNumber and
// activates it, and any result other than kOk counts as not connected.
bool ShtrihWireCommands::connected() {
    if (m_driver.connectedDevice() == m_ld) {
        return true;
    }
    m_driver.props().LDNumber = m_ld;
    return m_driver.SetActiveLD() == code::kOk;
}

std::optional<QByteArray> ShtrihWireCommands::run(QByteArrayView request) {
    const auto codeRead = readCode(request);
    if (!codeRead) {
        return std::nullopt;
    }
    const Code code = codeRead->first;
    // The message body is whatever follows the code bytes that readCode consumed.
    const QByteArrayView data = request.sliced(codeRead->second);
    ShtrihProperties& p = m_driver.props();
    // A store object is created per request, so each load below reads the device state as it is at
    // that moment, after any change the driver has just made.
    const ShtrihStore store(m_dir);

    // On kOk the payload follows a zero result byte; on any error the payload is dropped and only
    // the error code is sent. That is why several cases build a payload even when the command
    // failed.
    const auto answer = [code](int result, const QByteArray& payload = {}) {
        return result == code::kOk ? answerBody(code, 0, payload)
                                   : answerBody(code, quint8(result));
    };
    // The answer of a command whose reply is the number of the operator whose password came.
    const auto withOperator = [&](int result) {
        // The device is reloaded after the command, so the operator number reflects the tables as
        // they are now. It is 0 when the device cannot be loaded or no row has this password.
        const std::optional<ShtrihDevice> device = store.load(m_ld);
        const int op = device ? device->tables.operatorFor(p.password) : 0;
        return answer(result, QByteArray(1, char(op)));
    };
    // Looks up the fiscal sign of a document in freshly loaded state; 0 when the device or the
    // record is missing.
    const auto fiscalSign = [&](int document) -> quint64 {
        const std::optional<ShtrihDevice> device = store.load(m_ld);
        const ShtrihFiscalRecord* record = device ? device->fiscalDocument(document) : nullptr;
        return record ? quint64(record->fiscalSign) : 0;
    };
    // Reads the request as M and sets the password; nullopt when it does not decode.
    const auto read = [&]<class M>(std::type_identity<M>) -> std::optional<M> {
        std::optional<M> r = decode<M>(data);
        if (r) {
            // Only messages that have a password member set p.password. For the rest, p keeps the
            // password of the previous request, because p belongs to the driver and lives across
            // calls.
            if constexpr (requires { r->password; }) {
                p.password = int(r->password.value);
            }
        }
        return r;
    };
// Declares r in the enclosing case's braces. When decoding fails, it returns a kBadParameters
// answer at once without calling the driver.
#define READ(M)                                                                                    \
    const auto r = read(std::type_identity<M>{});                                                  \
    if (!r)                                                                                        \
    return answerBody(code, kBadParameters)

    // The connection is checked before any body is decoded, so a disconnected device gets no frame
    // even for a malformed request.
    if (!connected()) {
        return std::nullopt;
    }
    // Stays kOk for cases that never call the driver, such as the unsupported-command default.
    int result = code::kOk;
    QByteArray reply;
    try {
        switch (code) {
        case msg::kShortStatus: {
            READ(msg::PasswordOnly<msg::kShortStatus>);
            msg::ShortStatus status;
            // refreshShiftExpiry runs on the device before shortStatus reads it, inside the same
            // runCommand call.
            result = m_driver.runCommand("GetShortECRStatus", kStatusRule,
                                         [&](ShtrihDevice& device, QStringList&, int op) {
                                             device.refreshShiftExpiry();
                                             status = shortStatus(device, op);
                                             return code::kOk;
                                         });
            reply = answer(result, msg::answerData(status));
            break;
        }
        case msg::kFullStatus: {
            READ(msg::PasswordOnly<msg::kFullStatus>);
            msg::FullStatus status;
            result = m_driver.runCommand(
                "GetECRStatus", kStatusRule, [&](ShtrihDevice& device, QStringList&, int op) {
                    device.refreshShiftExpiry();
                    const msg::ShortStatus s = shortStatus(device, op);
                    status.operatorNumber = s.operatorNumber;
                    status.firmwareVersion.bytes = "10";
                    status.firmwareBuild.value = 1;
                    // Only the low 16 bits of the document number are sent, e.g. 70000 → 4464.
                    status.documentNumber.value = quint64(device.documentNumber) & 0xFFFF;
                    status.flags = s.flags;
                    status.mode = s.mode;
                    status.subMode = s.subMode;
                    // The port byte is 128 when the session is over TCP and 0 otherwise.
                    status.port = m_tcp ? kTcpPort : 0;
                    const QDateTime now = device.deviceNow();
                    status.date.date = now.date();
                    status.time.time = now.time();
                    // The serial number from table 18 is parsed as a decimal number. Its low 32
                    // bits always go to serialLow; bits 32–47 are sent only when the value exceeds
                    // kSerialNotSet. The default "0012340007" → 12340007 fits entirely in the low
                    // part.
                    const quint64 serial =
                        numberOrNotSet(device.tables.serialNumber(), msg::kSerialNotSet);
                    status.serialLow.value = serial & 0xFFFFFFFF;
                    if (serial > msg::kSerialNotSet) {
                        status.serialHigh.value = Le<2>{(serial >> 32) & 0xFFFF};
                    }
                    status.lastClosedShift.value = quint64(device.lastClosedShift);
                    status.registrations = 1;
                    status.inn.value = numberOrNotSet(device.tables.inn(), msg::kInnNotSet);
                    return code::kOk;
                });
            reply = answer(result, msg::answerData(status));
            break;
        }
        case msg::kBeep: {
            READ(msg::PasswordOnly<msg::kBeep>);
            result = m_driver.Beep();
            reply = answer(result);
            break;
        }
        case msg::kCashRegister: {
            READ(msg::Register<msg::kCashRegister>);
            p.RegisterNumber = r->number;
            result = m_driver.GetCashReg();
            msg::CashRegisterValue value;
            // The register's Money content is sent as whole kopecks; negative contents read as 0.
            value.value.value = kopecksOf(p.ContentsOfCashRegister);
            reply = answer(result, msg::answerData(value));
            break;
        }
        case msg::kOperationRegister: {
            READ(msg::Register<msg::kOperationRegister>);
            p.RegisterNumber = r->number;
            result = m_driver.GetOperationReg();
            msg::OperationRegisterValue value;
            // Only the low 16 bits of the operation register are sent.
            value.value.value = quint64(p.ContentsOfOperationRegister) & 0xFFFF;
            reply = answer(result, msg::answerData(value));
            break;
        }
        case msg::kWriteTable: {
            READ(msg::WriteTable);
            const ShtrihFieldDef* def = addressField(p, r->table, r->row.value, r->field);
            if (!def) {
                result = code::kBadParameters;
                reply = answer(result);
                break;
            }
            // Text values are decoded from the raw field bytes with the protocol's text reader.
            // Integers are taken as little-endian, up to 8 bytes, with missing bytes read as zero:
            // bytes 0F 27 → 9999. Bytes after the eighth are ignored.
            if (def->text) {
                Reader reader(r->value.bytes);
                Text<0, kMaxBody> text;
                reader(text);
                p.ValueOfFieldString = text.text;
            } else {
                quint64 v = 0;
                for (qsizetype i = 0; i < std::min<qsizetype>(r->value.bytes.size(), 8); ++i) {
                    v |= quint64(quint8(r->value.bytes[i])) << (8 * i);
                }
                p.ValueOfFieldInteger = qint64(v);
            }
            result = m_driver.WriteTable();
            reply = answer(result);
            break;
        }
        case msg::kReadTable: {
            READ(msg::ReadTable);
            const ShtrihFieldDef* def = addressField(p, r->table, r->row.value, r->field);
            if (!def) {
                result = code::kBadParameters;
                reply = answer(result);
                break;
            }
            result = m_driver.ReadTable();
            QByteArray value;
            if (def->text) {
                // The text is encoded with a Writer, and the Writer's first byte is dropped to
                // leave only the encoded text. The rest is zero-padded to the field size, capped
                // at kMaxTableValue.
                Writer writer(0);
                writer(Text<0, msg::kMaxTableValue>{p.ValueOfFieldString});
                value = writer.body().sliced(1);
                value.append(
                    QByteArray(std::min(def->size, msg::kMaxTableValue) - value.size(), '\0'));
            } else {
                // Integers are sent as def->size little-endian bytes, e.g. 9999 in a 2-byte field
                // → 0F 27.
                for (int i = 0; i < def->size; ++i) {
                    value.append(char((quint64(p.ValueOfFieldInteger) >> (8 * i)) & 0xFF));
                }
            }
            reply = answer(result, value);
            break;
        }
        case msg::kFieldStructure: {
            READ(msg::FieldStructure);
            p.TableNumber = r->table;
            p.FieldNumber = r->field;
            result = m_driver.GetFieldStruct();
            const ShtrihFieldDef* def = ShtrihTables::fieldDef(r->table, r->field);
            msg::FieldDescription d;
            // An unknown field leaves the description at its defaults, while the answer still
            // carries the driver's result.
            if (def) {
                d.name.text = QString::fromUtf8(def->name);
                d.type = def->text ? 1 : 0;
                d.size = quint8(def->text ? std::min(def->size, msg::kMaxTableValue) : def->size);
                if (!def->text) {
                    // Integer fields carry min and then max, each in def->size little-endian
                    // bytes: field 17/2 (1 byte, 0..1) → 00 01. Text fields carry no limits.
                    for (const qint64 limit : {def->min, def->max}) {
                        for (int i = 0; i < def->size; ++i) {
                            d.limits.bytes.append(char((quint64(limit) >> (8 * i)) & 0xFF));
                        }
                    }
                }
            }
            reply = answer(result, msg::answerData(d));
            break;
        }
        case msg::kFontParameters: {
            READ(msg::FontParameters);
            p.FontType = r->font;
            result = m_driver.GetFontMetrics();
            msg::FontDescription d;
            d.printWidth.value = quint64(p.PrintWidth) & 0xFFFF;
            d.charWidth = quint8(p.CharWidth);
            // Character height and font count are fixed constants; only the print and character
            // widths come from the driver.
            d.charHeight = kCharHeight;
            d.fonts = kFonts;
            reply = answer(result, msg::answerData(d));
            break;
        }
        case msg::kSetTime: {
            READ(msg::SetTime);
            p.Time = r->time.time;
            reply = answer(result = m_driver.SetTime());
            break;
        }
        case msg::kSetDate:
        case msg::kConfirmDate: {
            // kConfirmDate is decoded through the kSetDate message type, and the code alone picks
            // SetDate or ConfirmDate.
            READ(msg::DateRequest<msg::kSetDate>);
            p.Date = r->date.date;
            result = code == msg::kSetDate ? m_driver.SetDate() : m_driver.ConfirmDate();
            reply = answer(result);
            break;
        }
        case msg::kPrintLine: {
            READ(msg::PrintLine);
            p.StringforPrinting = r->text.text;
            reply = withOperator(result = m_driver.PrintString());
            break;
        }
        case msg::kPrintLineWithFont: {
            READ(msg::PrintLineWithFont);
            p.StringforPrinting = r->text.text;
            p.FontType = r->font;
            reply = withOperator(result = m_driver.PrintStringWithFont());
            break;
        }
        case msg::kFeed: {
            READ(msg::Feed);
            p.StringQuantity = r->lines;
            reply = withOperator(result = m_driver.FeedDocument());
            break;
        }
        case msg::kCut: {
            READ(msg::Cut);
            reply = withOperator(result = m_driver.CutCheck());
            break;
        }
        case msg::kXReport:
        case msg::kZReport:
        case msg::kDepartmentReport:
        case msg::kCashierReport: {
            // All four report codes are decoded through the kXReport password-only message; the
            // code then picks the driver method.
            READ(msg::PasswordOnly<msg::kXReport>);
            result = code == msg::kXReport            ? m_driver.PrintReportWithoutCleaning()
                     : code == msg::kZReport          ? m_driver.PrintReportWithCleaning()
                     : code == msg::kDepartmentReport ? m_driver.PrintDepartmentReport()
                                                      : m_driver.PrintCashierReport();
            reply = withOperator(result);
            break;
        }
        case msg::kCashIn:
        case msg::kCashOut: {
            READ(msg::Cash<msg::kCashIn>);
            // All sums are cleared first, so slot 0 is the only amount the driver sees.
            p.Summ.fill(Money());
            p.Summ[0] = money(r->sum.value);
            result = code == msg::kCashIn ? m_driver.CashIncome() : m_driver.CashOutcome();
            msg::CashAnswer a;
            // The document number comes from state reloaded after the command, truncated to 16
            // bits.
            const std::optional<ShtrihDevice> device = store.load(m_ld);
            a.documentNumber.value = device ? quint64(device->documentNumber) & 0xFFFF : 0;
            reply = answer(result, msg::answerData(a));
            break;
        }
        case msg::kSale:
        case msg::kReturnSale: {
            READ(msg::ClassicItem<msg::kSale>);
            // The quantity is in thousandths, e.g. 1500 × 10 = 15000 units, i.e. 1.5. Only the
            // first of the request's tax bytes is passed on.
            p.Quantity = Money::fromUnits(qint64(r->quantity.value * kThousandthsUnit));
            p.Price = money(r->price.value);
            p.Department = r->department;
            p.Tax1 = r->taxes[0];
            p.StringforPrinting = r->text.text;
            result = code == msg::kSale ? m_driver.Sale() : m_driver.ReturnSale();
            reply = withOperator(result);
            break;
        }
        case msg::kCloseReceipt:
        case msg::kCloseReceiptExtended: {
            // Sums are cleared before either layout fills them, so the classic close sets slots
            // 0–3 and leaves 4–15 at zero. TaxType is reset to 0 for both forms.
            p.Summ.fill(Money());
            if (code == msg::kCloseReceipt) {
                READ(msg::CloseClassic);
                for (int i = 0; i < 4; ++i) {
                    p.Summ[i] = money(r->sums[i].value);
                }
                p.StringforPrinting = r->text.text;
            } else {
                READ(msg::CloseExtended);
                for (int i = 0; i < 16; ++i) {
                    p.Summ[i] = money(r->sums[i].value);
                }
                p.StringforPrinting = r->text.text;
            }
            p.TaxType = 0;
            result = m_driver.CloseCheckEx();
            msg::ClassicClosed closed;
            // Change is sent as whole kopecks.
            closed.change.value = kopecksOf(p.Change);
            reply = answer(result, msg::answerData(closed));
            break;
        }
        case msg::kCancelReceipt: {
            READ(msg::PasswordOnly<msg::kCancelReceipt>);
            const std::optional<ShtrihDevice> device = store.load(m_ld);
            // The choice is made from the tables loaded before the command. A password matching
            // the system administrator row goes to SysAdminCancelCheck; anything else, including
            // an unloadable device, goes to CancelCheck.
            const bool sysAdmin = device && device->tables.isSysAdmin(p.password);
            result = sysAdmin ? m_driver.SysAdminCancelCheck() : m_driver.CancelCheck();
            reply = withOperator(result);
            break;
        }
        case msg::kRepeatDocument:
        case msg::kContinuePrint:
        case msg::kOpenShift: {
            READ(msg::PasswordOnly<msg::kOpenShift>);
            result = code == msg::kRepeatDocument  ? m_driver.RepeatDocument()
                     : code == msg::kContinuePrint ? m_driver.ContinuePrint()
                                                   : m_driver.OpenSession();
            reply = withOperator(result);
            break;
        }
        case msg::kOpenReceipt: {
            READ(msg::OpenReceipt);
            const int type = r->type;
            int op = 0;
            // openReceipt runs directly on the device under kPrintRule. The operator number is
            // captured from the lambda and stays 0 if the lambda never runs.
            result = m_driver.runCommand("OpenCheck", kPrintRule,
                                         [&](ShtrihDevice& device, QStringList& tape, int o) {
                                             op = o;
                                             return openReceipt(device, type, o, tape);
                                         });
            reply = answer(result, QByteArray(1, char(op)));
            break;
        }
        case msg::kDeviceType: {
            // The request body is not decoded. The no-op runCommand call is still made so that the
            // answer carries that command's result.
            msg::DeviceType t;
            t.protocol = 1;
            t.subprotocol = 14;
            t.model = kModelShtrihM01F;
            t.name.text = QStringLiteral("ЭМУЛЯТОР ШТРИХ-М-01Ф");
            result = m_driver.runCommand("GetDeviceMetrics", kQuietRule,
                                         [](ShtrihDevice&, QStringList&, int) { return 0; });
            reply = answer(result, msg::answerData(t));
            break;
        }
        case msg::kFnStatus: {
            READ(msg::PasswordOnly<msg::kFnStatus>);
            msg::FnStatus s;
            result = m_driver.runCommand(
                "FNGetStatus", kSysAdminRule, [&](ShtrihDevice& device, QStringList&, int) {
                    s.phase = kPhaseFiscal;
                    // A correction receipt is reported over an ordinary receipt, and no document
                    // is reported when neither is open. The phase is always reported as fiscal.
                    s.document = quint8(device.correctionOpen ? fn_document::kCorrectionReceipt
                                        : device.document     ? fn_document::kReceipt
                                                              : fn_document::kNone);
                    s.shiftOpen = device.shiftOpen() ? 1 : 0;
                    const QDateTime now = device.deviceNow();
                    // Warns when fewer than 30 days remain before fnExpiry, including an expiry
                    // already past: 29 days left sets the warning, 30 does not.
                    if (device.fnExpiry.isValid() &&
                        now.date().daysTo(device.fnExpiry) < kExpiryWarningDays) {
                        s.warnings = kWarningExpiry;
                    }
                    s.dateTime = {now.date(), now.time()};
                    s.serial.bytes = device.fiscalStorageSerial().toLatin1();
                    s.lastDocument.value = quint64(device.documentNumber);
                    return code::kOk;
                });
            reply = answer(result, msg::answerData(s));
            break;
        }
        case msg::kFnExpiry: {
            READ(msg::PasswordOnly<msg::kFnExpiry>);
            result = m_driver.FNGetExpirationTime();
            msg::FnExpiry e;
            e.date.date = p.Date;
            reply = answer(result, msg::answerData(e));
            break;
        }
        case msg::kFnFindDocument: {
            READ(msg::FindDocument);
            p.DocumentNumber = int(r->number.value);
            result = m_driver.FNFindDocument();
            msg::FoundDocument d;
            d.type = quint8(p.DocumentType);
            // The ticket-received byte is always 1, and only the low 32 bits of the fiscal sign
            // are sent.
            d.ticketReceived = 1;
            d.dateTime = {p.Date, p.Time};
            d.number = r->number;
            d.fiscalSign.value = quint64(p.FiscalSign) & 0xFFFFFFFF;
            // A nonzero operation type marks a receipt and adds its type and total in kopecks;
            // otherwise an empty shift-details block is sent.
            if (p.OperationType != 0) {
                msg::ReceiptDetails details;
                details.operationType = quint8(p.OperationType);
                details.total.value = kopecksOf(p.DocumentSum);
                d.details.bytes = msg::answerData(details);
            } else {
                d.details.bytes = msg::answerData(msg::ShiftDetails{});
            }
            reply = answer(result, msg::answerData(d));
            break;
        }
        case msg::kFnSendTlv: {
            READ(msg::SendTlv);
            const QByteArray& t = r->tlv.bytes;
            // Fewer than 4 bytes cannot hold the 2-byte tag and 2-byte length, so the request is
            // rejected.
            if (t.size() < 4) {
                result = code::kBadParameters;
                reply = answer(result);
                break;
            }
            // Tag and length are little-endian. The value is clipped to the bytes actually
            // present: with 07 04 05 00 and then 3 bytes, the tag is 1031 and the length 5, but
            // only 3 bytes are decoded.
            const int tag = quint8(t[0]) | (quint8(t[1]) << 8);
            const int length = quint8(t[2]) | (quint8(t[3]) << 8);
            const QString value =
                decodeCp866(t.sliced(4, std::min<qsizetype>(length, t.size() - 4)));
            // The buyer-contact tag goes through the customer email call; every other tag is sent
            // as a string tag.
            if (tag == fiscal_tag::kBuyerContact) {
                p.CustomerEmail = value;
                result = m_driver.FNSendCustomerEmail();
            } else {
                p.TagNumber = tag;
                p.TagType = kTagString;
                p.TagValueStr = value;
                result = m_driver.FNSendTag();
            }
            reply = answer(result);
            break;
        }
        case msg::kFnBeginCorrection: {
            READ(msg::PasswordOnly<msg::kFnBeginCorrection>);
            reply = answer(result = m_driver.FNBeginCorrectionReceipt());
            break;
        }
        case msg::kFnShiftParameters: {
            READ(msg::PasswordOnly<msg::kFnShiftParameters>);
            result = m_driver.FNGetCurrentSessionParams();
            msg::ShiftParameters s;
            // The shift counts as open when the driver reports a valid opening time. Shift and
            // receipt numbers are truncated to 16 bits.
            s.shiftOpen = p.SessionOpenedAt.isValid() ? 1 : 0;
            s.shiftNumber.value = quint64(p.SessionNumber) & 0xFFFF;
            s.receiptNumber.value = quint64(p.ReceiptNumber) & 0xFFFF;
            reply = answer(result, msg::answerData(s));
            break;
        }
        case msg::kFnCloseReceipt: {
            READ(msg::CloseReceipt);
            // All 16 sums are overwritten here, so no clearing is needed.
            for (int i = 0; i < 16; ++i) {
                p.Summ[i] = money(r->sums[i].value);
            }
            p.TaxType = r->taxSystem;
            p.StringforPrinting = r->text.text;
            result = m_driver.FNCloseCheckEx();
            msg::ClosedReceipt closed;
            // Change, document number and fiscal sign are filled in only on success; an error
            // answer carries none of them.
            if (result == code::kOk) {
                closed.change.value = kopecksOf(p.Change);
                closed.document.value = quint64(p.DocumentNumber);
                closed.fiscalSign.value = fiscalSign(p.DocumentNumber);
            }
            reply = answer(result, msg::answerData(closed));
            break;
        }
        case msg::kFnOperation: {
            READ(msg::Operation);
            const int checkType = checkTypeOfOperation(r->type);
            const std::optional<int> tax = msg::taxRateRow(r->taxRate);
            // The request is rejected for an operation type with no check type, a tax rate code
            // with no table row, or a quantity that is not a whole number of 1e-4 units. For
            // example, 1,234,567 millionths is rejected and 1,234,500 is accepted as 12,345 units.
            if (checkType < 0 || !tax || r->quantity.value % kMillionthsPerUnit != 0) {
                result = code::kBadParameters;
                reply = answer(result);
                break;
            }
            p.CheckType = checkType;
            p.Quantity = Money::fromUnits(qint64(r->quantity.value / kMillionthsPerUnit));
            p.Price = money(r->price.value);
            p.Department = r->department;
            p.Tax1 = *tax;
            p.PaymentTypeSign = r->paymentMethod;
            p.PaymentItemSign = r->paymentSubject;
            p.StringforPrinting = r->name.text;
            reply = answer(result = m_driver.FNOperation());
            break;
        }
        case msg::kFnCorrection: {
            READ(msg::Correction);
            p.CorrectionType = r->correctionType;
            p.CalculationSign = r->calculationSign;
            // Sums are cleared, then only the first 12 are taken from the request.
            p.Summ.fill(Money());
            for (int i = 0; i < 12; ++i) {
                p.Summ[i] = money(r->sums[i].value);
            }
            p.TaxType = r->taxSystem;
            result = m_driver.FNBuildCorrectionReceipt2();
            msg::CorrectionSigned s;
            if (result == code::kOk) {
                s.receiptNumber.value = quint64(p.ReceiptNumber) & 0xFFFF;
                s.document.value = quint64(p.DocumentNumber);
                s.fiscalSign.value = fiscalSign(p.DocumentNumber);
            }
            reply = answer(result, msg::answerData(s));
            break;
        }
        case msg::kFnBindMarking: {
            READ(msg::BindMarking);
            // The first `length` bytes of the code are taken as Latin-1, clipped to the bytes that
            // arrived.
            p.BarCode = QString::fromLatin1(
                r->code.bytes.first(std::min<qsizetype>(r->length, r->code.bytes.size())));
            p.MarkingType = kMarkingDataMatrix;
            reply = answer(result = m_driver.FNSendItemBarcode());
            break;
        }
        default:
            // Unknown codes are answered with kNotSupported without calling the driver.
            reply = answerBody(code, kNotSupported);
            break;
        }
    } catch (const DriverError&) {
        return std::nullopt; // raise, raise-after: the device falls silent mid-command
    }
#undef READ
    // A kNoConnection result suppresses the reply built above.
    if (result == code::kNoConnection) {
        return std::nullopt; // fail-after, or the device's state could not be kept
    }
    return reply;
}

} // namespace shtrih_emu
