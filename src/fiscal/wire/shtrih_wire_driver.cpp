/*
 * Drives a cash register over a serial or TCP line, answering the ShtrihDriver calls through
 * shared properties. open chooses a transport from m_target, and openOn wraps it in a ShtrihLink
 * with an optional per-device trace. Each command passes through exchange, which refuses when
 * there is no live link, answers some status queries from m_kept for kFreshMs, and records the
 * link error for ReadErrorDescription. Disconnect can leave a healthy line idle, and the next open
 * reuses it if it still answers. Field shapes and shift openings are cached across sessions, keyed
 * by device number and by storage serial.
 */
#include "fiscal/wire/shtrih_wire_driver.h"

#include "common/cp1251.h"
#include "fiscal/emulator/shtrih_codes.h"
#include "fiscal/wire/shtrih_commands.h"
#include "fiscal/wire/shtrih_messages.h"

// Session, status, fiscal storage, clock, tables and free text. The commands that build
// documents are in shtrih_wire_documents.cpp.

namespace {

using namespace shtrih_wire;

using shtrih_emu::code::kBadParameters;
using shtrih_emu::code::kNoConnection;
// Status answers hold the mode in the low nibble. Only in this mode does the high nibble add
// detail to the description.
constexpr int kModeDocument = shtrih_emu::mode::kDocument;
// The document type FNFindDocument reports for the report that opens a shift.
constexpr int kDocumentShiftOpening = 2;
// How far back from the last document the shift's opening report is looked for.
constexpr int kShiftOpeningLookups = 32;

// The status queries whose answers are given again within kFreshMs: what the print paths ask
// several times around one document.
bool keepsAnswer(Code code) {
    return code == msg::kFullStatus || code == msg::kShortStatus || code == msg::kFnStatus ||
           code == msg::kFnShiftParameters;
}

QString numberText(quint64 value) {
    return QString::number(value);
}

} // namespace

WireShtrihDriver::WireShtrihDriver(ShtrihProperties* shared, QString logsDir)
    : ShtrihDriver(shared)
    , m_logsDir(std::move(logsDir)) {
    // The clock is started at construction; its elapsed() stamps the kept answers and m_heardAt.
    m_clock.start();
}

WireShtrihDriver::~WireShtrihDriver() = default;

void WireShtrihDriver::setTarget(const ShtrihLinkSettings& target) {
    // A different device number or address always drops the line, whether it is idle or in use.
    if (target.num != m_target.num || target.where() != m_target.where()) {
        close();
    } else if (m_idle &&
               (target.trace != m_target.trace || target.byteTimeoutMs != m_target.byteTimeoutMs)) {
        close(); // a kept line keeps its session's settings: the next opens with the new ones
    }
    // An active line keeps running with its old trace and timeout settings; the new ones apply
    // from its next opening.
    m_target = target;
}

void WireShtrihDriver::releaseIdleLine() {
    // A line still in use is left alone; only a kept idle line is closed.
    if (m_idle) {
        close();
    }
}

// The reason is kept for ReadErrorDescription, and the link is told to abandon its session before
// the result becomes kNoConnection.
int WireShtrihDriver::linkFailure(const QString& why) {
    m_linkError = why;
    if (m_link) {
        m_link->abandon();
    }
    return finish(kNoConnection);
}

void WireShtrihDriver::close() {
    // The link is built over a reference to *m_transport, so it must be destroyed before the
    // transport.
    m_link.reset();
    m_transport.reset();
    // The receipt state becomes unknown again, which lets FNOperation's next opening accept 4Ah.
    // The storage serial and the kept answers go too.
    m_receiptOpen.reset();
    m_storageSerial.clear();
    m_idle = false;
    m_heardAt = -1;
    m_kept.clear();
}

bool WireShtrihDriver::keptLineAnswers() {
    // Cleared first, because exchange refuses to send while the line is idle.
    m_idle = false;
    if (m_link->isBroken()) {
        return false;
    }
    // A line heard within kFreshMs is taken as alive with no round trip.
    if (m_heardAt >= 0 && m_clock.elapsed() - m_heardAt < kFreshMs) {
        return true;
    }
    QByteArray data;
    // Any answer at all, including a device error, proves the line; only kNoConnection means it
    // has gone.
    return send(msg::PasswordOnly<msg::kFullStatus>{{quint32(m_props.password)}}, &data) !=
           kNoConnection;
}

int WireShtrihDriver::open() {
    // Only an idle kept line is reused; a line still marked active is closed and opened again.
    if (m_link && m_idle) {
        if (keptLineAnswers()) {
            m_linkError.clear();
            return finish(0);
        }
        traceNote(QStringLiteral("связь, оставленная открытой, не отвечает: открываем заново"));
    }
    close();
    m_linkError.clear();
    // Number 0 means no register has been chosen.
    if (m_target.num == 0) {
        return linkFailure(QStringLiteral("касса не выбрана"));
    }
    QString error;
    std::unique_ptr<ShtrihTransport> line =
        m_target.tcp ? connectTcp(m_target.host, m_target.port, kConnectTimeoutMs, &error)
                     : openSerialPort(m_target.path, m_target.baudIndex, &error);
    if (!line) {
        return linkFailure(error);
    }
    return openOn(std::move(line));
}

int WireShtrihDriver::openOn(std::unique_ptr<ShtrihTransport> line) {
    // Closed again here because openOn can also be handed a line directly, and any earlier session
    // must go first.
    close();
    m_transport = std::move(line);
    QString error;
    ShtrihTrace* trace = nullptr;
    if (m_target.trace) {
        // One trace per device number outlives sessions: it is created on first use and reused by
        // later sessions with that register.
        auto& slot = m_traces[m_target.num];
        if (!slot) {
            slot = std::make_unique<ShtrihTrace>(m_logsDir,
                                                 QStringLiteral("shtrih-%1").arg(m_target.num));
        }
        trace = slot.get();
        trace->note(QStringLiteral("сеанс с %1").arg(m_transport->description()));
    }
    m_link = std::make_unique<ShtrihLink>(*m_transport, trace, m_target.byteTimeoutMs);
    // When start fails, linkFailure records the reason and abandons the link, and close then drops
    // it; the caller gets kNoConnection.
    if (!m_link->start(&error)) {
        const int result = linkFailure(error);
        close();
        return result;
    }
    return finish(0);
}

void WireShtrihDriver::traceNote(const QString& text) {
    // Writes nothing when tracing is off or no trace exists yet for this device.
    if (const auto it = m_traces.find(m_target.num); m_target.trace && it != m_traces.end()) {
        it->second->note(text);
    }
}

std::optional<QByteArray> WireShtrihDriver::keptAnswer(const QByteArray& body) {
    // The key is the whole request body, password included, so the same query with another
    // password is asked again.
    const auto it = m_kept.find(body);
    if (it == m_kept.end()) {
        return std::nullopt;
    }
    const qint64 age = m_clock.elapsed() - it->second.at;
    // A stale entry is erased when it is found, so the map keeps only answers young enough to be
    // served.
    if (age >= kFreshMs) {
        m_kept.erase(it);
        return std::nullopt;
    }
    if (m_target.trace) {
        const auto code = readCode(body);
        const CommandInfo info = commandInfo(code ? code->first : 0);
        traceNote(QStringLiteral("%1 %2: ответ %3 мс назад, без запроса")
                      .arg(codeText(info.code), QString::fromLatin1(info.name))
                      .arg(age));
    }
    return it->second.data;
}

int WireShtrihDriver::exchange(const QByteArray& body, bool encoded, QByteArray* data) {
    // An idle kept line must be revived through open before it takes commands.
    if (!m_link || m_idle) {
        m_linkError = QStringLiteral("нет связи с кассой");
        return finish(kNoConnection);
    }
    if (!encoded) {
        return finish(kBadParameters);
    }
    const auto code = readCode(body);
    // A body whose code cannot be read counts as a non-query, so it clears the cache and is always
    // sent.
    const bool query = code && commandInfo(code->first).kind == CommandKind::Query;
    if (!query) {
        m_kept.clear(); // whatever the device said of itself may no longer hold
    } else if (!m_link->isBroken()) {
        if (std::optional<QByteArray> kept = keptAnswer(body)) {
            m_linkError.clear();
            if (data) {
                *data = std::move(*kept);
            }
            return finish(0);
        }
    }
    const ShtrihLink::Result result = m_link->exchange(body);
    if (result.outcome != ShtrihLink::Outcome::Answered) {
        // After a failed exchange nothing the device said earlier is trusted.
        m_kept.clear();
        m_linkError = result.error;
        return finish(kNoConnection);
    }
    // Stamped on any answer, device errors included; keptLineAnswers uses this time to skip its
    // probe.
    m_heardAt = m_clock.elapsed();
    m_linkError.clear();
    // Only successful answers to the queries in keepsAnswer are kept.
    if (query && result.answer.error == 0 && keepsAnswer(code->first)) {
        m_kept[body] = KeptAnswer{result.answer.data, m_heardAt};
    }
    if (data) {
        *data = result.answer.data;
    }
    // The device's own error code becomes the result of the command.
    return finish(result.answer.error);
}

int WireShtrihDriver::passwordOnly(Code code) {
    Writer writer(code);
    writer(msg::Password{quint64(quint32(m_props.password))});
    // A negative password counts as unencoded and is refused with kBadParameters instead of being
    // cast.
    return exchange(writer.body(), writer.ok() && m_props.password >= 0, nullptr);
}

// Connection and logical devices

int WireShtrihDriver::Connect() {
    // After opening, the full status fills the mode, date, serial and counters, and its result is
    // returned.
    if (const int opened = open(); opened != 0) {
        return opened;
    }
    return GetECRStatus();
}

int WireShtrihDriver::Disconnect() {
    // A healthy link stays open but idle, for the next open to reuse; a broken one is closed
    // outright.
    if (m_link && !m_link->isBroken()) {
        m_idle = true;
    } else {
        close();
    }
    return finish(0);
}

int WireShtrihDriver::Beep() {
    return passwordOnly(msg::kBeep);
}

int WireShtrihDriver::ShowProperties() {
    return finish(0);
}

int WireShtrihDriver::GetCountLD() {
    m_props.LDCount = m_target.num;
    return finish(0);
}

int WireShtrihDriver::SetActiveLD() {
    // The name and COM port are filled in only when the line opens.
    const int opened = open();
    if (opened == 0) {
        m_props.LDName = m_target.name;
        m_props.comNumber = m_target.comPort;
    }
    return opened;
}

int WireShtrihDriver::GetActiveLD() {
    // An idle kept line counts as no active device.
    m_props.LDNumber = m_link && !m_idle ? m_target.num : 0;
    return finish(0);
}

int WireShtrihDriver::GetParamLD() {
    m_props.LDName = m_target.name;
    m_props.comNumber = m_target.comPort;
    return finish(0);
}

QString WireShtrihDriver::readModel() {
    QByteArray data;
    if (send(msg::DeviceTypeRequest{}, &data) != 0) {
        // Any failure gives an empty model name; the result code is left as send set it.
        return {};
    }
    const auto type = read<msg::DeviceType>(data);
    return type ? type->name.text.trimmed() : QString();
}

// Status

int WireShtrihDriver::fillStatus(const QByteArray& data) {
    const auto s = read<msg::FullStatus>(data);
    if (!s) {
        // An answer that does not parse is reported as kNoConnection, the same as a lost line.
        return finish(kNoConnection);
    }
    const int mode = s->mode & 0x0F;
    m_props.ECRMode = mode;
    m_props.ECRAdvancedMode = s->subMode;
    m_props.ECRModeDescription =
        shtrih_emu::modeDescription(mode, mode == kModeDocument ? s->mode >> 4 : -1);
    m_props.ECRDate = s->date.date;
    m_props.ECRTime = s->time.time;
    // The not-set sentinel gives an empty INN instead of a number.
    m_props.INN = s->inn.value == msg::kInnNotSet ? QString() : numberText(s->inn.value);
    quint64 serial = s->serialLow.value;
    // The optional high part gives the upper 32 bits: low 5 with high 1 makes 4294967301.
    if (s->serialHigh.value) {
        serial |= s->serialHigh.value->value << 32;
    }
    // The serial is empty only when the low part is the sentinel and no high part came.
    m_props.SerialNumber = s->serialLow.value == msg::kSerialNotSet && !s->serialHigh.value
                               ? QString()
                               : numberText(serial);
    m_props.SessionNumber = int(s->lastClosedShift.value);
    m_props.DocumentNumber = int(s->documentNumber.value);
    m_props.OperatorNumber = s->operatorNumber;
    // The device's mode makes the receipt state known, either true or false.
    m_receiptOpen = mode == kModeDocument;
    return finish(0);
}

int WireShtrihDriver::GetECRStatus() {
    QByteArray data;
    if (const int result =
            send(msg::PasswordOnly<msg::kFullStatus>{{quint32(m_props.password)}}, &data);
        result != 0) {
        return result;
    }
    return fillStatus(data);
}

int WireShtrihDriver::GetShortECRStatus() {
    QByteArray data;
    if (const int result =
            send(msg::PasswordOnly<msg::kShortStatus>{{quint32(m_props.password)}}, &data);
        result != 0) {
        return result;
    }
    const auto s = read<msg::ShortStatus>(data);
    if (!s) {
        return finish(kNoConnection);
    }
    const int mode = s->mode & 0x0F;
    m_props.ECRMode = mode;
    m_props.ECRAdvancedMode = s->subMode;
    m_props.ECRModeDescription =
        shtrih_emu::modeDescription(mode, mode == kModeDocument ? s->mode >> 4 : -1);
    m_props.OperatorNumber = s->operatorNumber;
    // The short status updates only the mode, the operator and the receipt state; the date, serial
    // and counters keep their values.
    m_receiptOpen = mode == kModeDocument;
    return finish(0);
}

int WireShtrihDriver::FNGetExpirationTime() {
    QByteArray data;
    if (const int result =
            send(msg::PasswordOnly<msg::kFnExpiry>{{quint32(m_props.password)}}, &data);
        result != 0) {
        return result;
    }
    const auto expiry = read<msg::FnExpiry>(data);
    if (!expiry) {
        return finish(kNoConnection);
    }
    m_props.Date = expiry->date.date;
    return finish(0);
}

int WireShtrihDriver::FNGetStatus() {
    QByteArray data;
    if (const int result =
            send(msg::PasswordOnly<msg::kFnStatus>{{quint32(m_props.password)}}, &data);
        result != 0) {
        return result;
    }
    const auto status = read<msg::FnStatus>(data);
    if (!status) {
        return finish(kNoConnection);
    }
    // The serial field is cut at its first NUL and trimmed. m_storageSerial then keys the
    // shift-opening cache.
    QByteArray serial = status->serial.bytes;
    if (const qsizetype end = serial.indexOf('\0'); end >= 0) {
        serial.truncate(end);
    }
    m_storageSerial = QString::fromLatin1(serial).trimmed();
    // The storage serial replaces the device serial that fillStatus wrote into SerialNumber.
    m_props.SerialNumber = m_storageSerial;
    m_props.DocumentNumber = int(status->lastDocument.value);
    m_props.FNCurrentDocument = status->document;
    return finish(0);
}

int WireShtrihDriver::FNFindDocument() {
    if (m_props.DocumentNumber < 0) {
        return finish(kBadParameters);
    }
    msg::FindDocument request;
    request.password.value = quint32(m_props.password);
    request.number.value = quint64(m_props.DocumentNumber);
    QByteArray data;
    if (const int result = send(request, &data); result != 0) {
        return result;
    }
    const auto found = read<msg::FoundDocument>(data);
    if (!found) {
        return finish(kNoConnection);
    }
    m_props.DocumentType = found->type;
    m_props.Date = found->dateTime.date;
    m_props.Time = found->dateTime.time;
    m_props.FiscalSign = qint64(found->fiscalSign.value);
    // Reset first, so that a document without a total leaves zeros instead of the values of the
    // previous search.
    m_props.OperationType = 0;
    m_props.DocumentSum = Money();
    // Receipts, forms and their corrections carry their operation type and total.
    static constexpr int kWithTotal[] = {3, 4, 31, 41};
    if (std::find(std::begin(kWithTotal), std::end(kWithTotal), found->type) !=
        std::end(kWithTotal)) {
        // The details are parsed from the bytes nested in the answer, and a failure there counts
        // as an unread answer.
        const auto details = read<msg::ReceiptDetails>(found->details.bytes);
        if (!details) {
            return finish(kNoConnection);
        }
        m_props.OperationType = details->operationType;
        m_props.DocumentSum = Money::fromUnits(unitsOfKopecks(details->total.value));
    }
    return finish(0);
}

std::optional<QDateTime> WireShtrihDriver::shiftOpening(int shiftNumber, int receiptNumber) {
    // The shift's opening report is the storage's document just before its receipts, unless
    // other documents came between: looked for a few documents back, then remembered (a fiscal
    // storage never changes a signed document). Not found that far, the oldest document looked
    // at stands in: the shift is open (callers take a valid time for that) and began no later.
    // Every property the questions write is put back: the caller fills only its own.
    if (const auto it = m_shiftOpenings.find({m_storageSerial, shiftNumber});
        !m_storageSerial.isEmpty() && it != m_shiftOpenings.end()) {
        return it->second;
    }
    // This saved copy is restored at the end, because FNGetStatus and FNFindDocument overwrite
    // several properties.
    const ShtrihProperties kept = m_props;
    std::optional<QDateTime> found;
    // The status query refreshes m_storageSerial, which may have been empty at the check above, so
    // the cache is looked up again.
    if (FNGetStatus() == 0) {
        const auto key = std::pair{m_storageSerial, shiftNumber};
        if (const auto it = m_shiftOpenings.find(key); it != m_shiftOpenings.end()) {
            found = it->second;
        }
        const int last = m_props.DocumentNumber;
        // The search starts just before the shift's receipts: with document 120 as the last and 5
        // receipts, it begins at 115. It then goes back at most 32 documents, and never below 1.
        for (int n = last - receiptNumber, tries = 0;
             !found && n > 0 && tries < kShiftOpeningLookups; --n, ++tries) {
            m_props.DocumentNumber = n;
            if (FNFindDocument() != 0) {
                // A failed search ends the walk and leaves the result empty.
                break;
            }
            const QDateTime signedAt(m_props.Date, m_props.Time);
            if (m_props.DocumentType == kDocumentShiftOpening) {
                found = signedAt;
                // Only a real opening report is remembered; the fallback time below is not cached.
                m_shiftOpenings[key] = *found;
            } else if (tries + 1 == kShiftOpeningLookups || n == 1) {
                found = signedAt;
            }
        }
    }
    // Restores every property, including the result code that the searches wrote.
    m_props = kept;
    return found;
}

int WireShtrihDriver::FNGetCurrentSessionParams() {
    QByteArray data;
    if (const int result =
            send(msg::PasswordOnly<msg::kFnShiftParameters>{{quint32(m_props.password)}}, &data);
        result != 0) {
        return result;
    }
    const auto shift = read<msg::ShiftParameters>(data);
    if (!shift) {
        return finish(kNoConnection);
    }
    const int shiftNumber = int(shift->shiftNumber.value);
    const int receiptNumber = int(shift->receiptNumber.value);
    // A closed shift, or an opening that was not found, gives an invalid QDateTime.
    const QDateTime opened = shift->shiftOpen
                                 ? shiftOpening(shiftNumber, receiptNumber).value_or(QDateTime())
                                 : QDateTime();
    // Written after shiftOpening, because it puts the saved properties back.
    m_props.SessionNumber = shiftNumber;
    m_props.ReceiptNumber = receiptNumber;
    m_props.SessionOpenedAt = opened;
    return finish(0);
}

// Clock

int WireShtrihDriver::SetDate() {
    msg::DateRequest<msg::kSetDate> request;
    request.password.value = quint32(m_props.password);
    request.date.date = m_props.Date;
    return send(request);
}

int WireShtrihDriver::ConfirmDate() {
    msg::DateRequest<msg::kConfirmDate> request;
    request.password.value = quint32(m_props.password);
    request.date.date = m_props.Date;
    return send(request);
}

int WireShtrihDriver::SetTime() {
    msg::SetTime request;
    request.password.value = quint32(m_props.password);
    request.time.time = m_props.Time;
    return send(request);
}

// Registers

int WireShtrihDriver::GetCashReg() {
    // The register number goes out as one byte.
    if (m_props.RegisterNumber < 0 || m_props.RegisterNumber > 255) {
        return finish(kBadParameters);
    }
    msg::Register<msg::kCashRegister> request;
    request.password.value = quint32(m_props.password);
    request.number = quint8(m_props.RegisterNumber);
    QByteArray data;
    if (const int result = send(request, &data); result != 0) {
        return result;
    }
    const auto value = read<msg::CashRegisterValue>(data);
    if (!value) {
        return finish(kNoConnection);
    }
    // Cash registers hold kopecks, which are turned into Money units.
    m_props.ContentsOfCashRegister = Money::fromUnits(unitsOfKopecks(value->value.value));
    return finish(0);
}

int WireShtrihDriver::GetOperationReg() {
    if (m_props.RegisterNumber < 0 || m_props.RegisterNumber > 255) {
        return finish(kBadParameters);
    }
    msg::Register<msg::kOperationRegister> request;
    request.password.value = quint32(m_props.password);
    request.number = quint8(m_props.RegisterNumber);
    QByteArray data;
    if (const int result = send(request, &data); result != 0) {
        return result;
    }
    const auto value = read<msg::OperationRegisterValue>(data);
    if (!value) {
        return finish(kNoConnection);
    }
    m_props.ContentsOfOperationRegister = int(value->value.value);
    return finish(0);
}

// Device tables

std::optional<WireShtrihDriver::FieldShape> WireShtrihDriver::fieldShape(int table, int field) {
    // The cache is checked before the range, so only numbers that are in range are ever stored.
    const auto key = std::tuple{m_target.num, table, field};
    if (const auto it = m_fieldShapes.find(key); it != m_fieldShapes.end()) {
        return it->second;
    }
    if (table < 0 || table > 255 || field < 0 || field > 255) {
        // The refusal goes through finish, because the callers return m_props.ResultCode when no
        // shape is given.
        finish(kBadParameters);
        return std::nullopt;
    }
    msg::FieldStructure request;
    request.password.value = quint32(m_props.password);
    request.table = quint8(table);
    request.field = quint8(field);
    QByteArray data;
    if (send(request, &data) != 0) {
        return std::nullopt;
    }
    const auto description = read<msg::FieldDescription>(data);
    if (!description) {
        return std::nullopt;
    }
    // Type 1 marks a text field, and anything else is an integer of size bytes.
    const FieldShape shape{description->type == 1, description->size};
    // Only shapes read successfully are cached; they stay for the device number across sessions.
    m_fieldShapes[key] = shape;
    return shape;
}

int WireShtrihDriver::GetFieldStruct() {
    const std::optional<FieldShape> shape = fieldShape(m_props.TableNumber, m_props.FieldNumber);
    if (!shape) {
        return m_props.ResultCode;
    }
    m_props.FieldType = shape->text ? 1 : 0;
    m_props.FieldSize = shape->size;
    return finish(0);
}

int WireShtrihDriver::ReadTable() {
    const std::optional<FieldShape> shape = fieldShape(m_props.TableNumber, m_props.FieldNumber);
    if (!shape) {
        return m_props.ResultCode;
    }
    // The row goes out as two bytes.
    if (m_props.RowNumber < 0 || m_props.RowNumber > 0xFFFF) {
        return finish(kBadParameters);
    }
    msg::ReadTable request;
    request.password.value = quint32(m_props.password);
    request.table = quint8(m_props.TableNumber);
    request.row.value = quint64(m_props.RowNumber);
    request.field = quint8(m_props.FieldNumber);
    QByteArray data;
    if (const int result = send(request, &data); result != 0) {
        return result;
    }
    // A text value ends at its first NUL and is decoded as CP1251.
    if (shape->text) {
        if (const qsizetype end = data.indexOf('\0'); end >= 0) {
            data.truncate(end);
        }
        m_props.ValueOfFieldString = cp1251::decode(data);
        return finish(0);
    }
    // Integers of up to eight bytes are read little-endian: size 2 with the bytes 34h 12h gives
    // 1234h, which is 4660.
    if (data.size() < shape->size || shape->size > 8) {
        return linkFailure(QStringLiteral("ответ кассы не разобран"));
    }
    quint64 value = 0;
    for (int i = 0; i < shape->size; ++i) {
        value |= quint64(quint8(data[i])) << (8 * i);
    }
    m_props.ValueOfFieldInteger = qint64(value);
    return finish(0);
}

int WireShtrihDriver::WriteTable() {
    const std::optional<FieldShape> shape = fieldShape(m_props.TableNumber, m_props.FieldNumber);
    if (!shape) {
        return m_props.ResultCode;
    }
    if (m_props.RowNumber < 0 || m_props.RowNumber > 0xFFFF) {
        return finish(kBadParameters);
    }
    msg::WriteTable request;
    request.password.value = quint32(m_props.password);
    request.table = quint8(m_props.TableNumber);
    request.row.value = quint64(m_props.RowNumber);
    request.field = quint8(m_props.FieldNumber);
    if (shape->text) {
        // The text is cut to the field size and padded with NULs: "ab" in a five-byte field goes
        // as "ab" followed by three zero bytes.
        const int size = std::min(shape->size, msg::kMaxTableValue);
        QByteArray text = cp1251::encode(m_props.ValueOfFieldString).left(size);
        text.append(QByteArray(size - text.size(), '\0'));
        request.value.bytes = text;
    } else {
        const qint64 v = m_props.ValueOfFieldInteger;
        // The value must be non-negative and fit in size bytes: with size 1, 256 >> 8 = 1, so it
        // is refused.
        if (shape->size < 1 || shape->size > 8 || v < 0 ||
            (shape->size < 8 && quint64(v) >> (8 * shape->size) != 0)) {
            return finish(kBadParameters);
        }
        // The value is written little-endian, one byte per step, mirroring ReadTable.
        for (int i = 0; i < shape->size; ++i) {
            request.value.bytes.append(char((quint64(v) >> (8 * i)) & 0xFF));
        }
    }
    return send(request);
}

// Free text

int WireShtrihDriver::printText(Code code) {
    // A text longer than a command takes goes as several.
    QByteArray text = cp1251::encode(m_props.StringforPrinting);
    // The font is checked before any piece is sent.
    if (code == msg::kPrintLineWithFont && (m_props.FontType < 1 || m_props.FontType > 255)) {
        return finish(kBadParameters);
    }
    // The loop is a do-while, so an empty text still prints one empty line.
    do {
        // CP1251 uses one byte per character, so each piece of at most kMaxLineBytes bytes holds
        // whole characters.
        const QString piece = cp1251::decode(text.left(msg::kMaxLineBytes));
        text.remove(0, msg::kMaxLineBytes);
        int result = 0;
        if (code == msg::kPrintLine) {
            msg::PrintLine request;
            request.password.value = quint32(m_props.password);
            request.text.text = piece;
            result = send(request);
        } else {
            msg::PrintLineWithFont request;
            request.password.value = quint32(m_props.password);
            request.font = quint8(m_props.FontType);
            request.text.text = piece;
            result = send(request);
        }
        // The first failure stops the loop, but the pieces before it have already been sent.
        if (result != 0) {
            return result;
        }
    } while (!text.isEmpty());
    return finish(0);
}

int WireShtrihDriver::PrintString() {
    return printText(msg::kPrintLine);
}

int WireShtrihDriver::PrintStringWithFont() {
    return printText(msg::kPrintLineWithFont);
}

int WireShtrihDriver::GetFontMetrics() {
    if (m_props.FontType < 1 || m_props.FontType > 255) {
        return finish(kBadParameters);
    }
    msg::FontParameters request;
    request.password.value = quint32(m_props.password);
    request.font = quint8(m_props.FontType);
    QByteArray data;
    if (const int result = send(request, &data); result != 0) {
        return result;
    }
    const auto font = read<msg::FontDescription>(data);
    if (!font) {
        return finish(kNoConnection);
    }
    m_props.PrintWidth = int(font->printWidth.value);
    m_props.CharWidth = font->charWidth;
    return finish(0);
}

int WireShtrihDriver::FeedDocument() {
    // The line count goes out as one byte and must be at least 1.
    if (m_props.StringQuantity < 1 || m_props.StringQuantity > 255) {
        return finish(kBadParameters);
    }
    msg::Feed request;
    request.password.value = quint32(m_props.password);
    request.lines = quint8(m_props.StringQuantity);
    return send(request);
}

int WireShtrihDriver::CutCheck() {
    msg::Cut request;
    request.password.value = quint32(m_props.password);
    return send(request);
}

// Errors

int WireShtrihDriver::ReadErrorDescription() {
    // Describes the result of the previous command as m_props.ResultCode holds it.
    m_props.ErrorCode = m_props.ResultCode;
    m_props.ErrorDescription = shtrih_emu::resultText(m_props.ResultCode);
    // For a lost line, the recorded reason from the link or transport is added to the text.
    if (m_props.ResultCode == kNoConnection && !m_linkError.isEmpty()) {
        m_props.ErrorDescription += QStringLiteral(": ") + m_linkError;
    }
    // Returns 0 directly, without calling finish.
    return 0;
}
