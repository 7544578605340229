/*
 * Gives the driver name-based access to its property set and methods. Two tables, each built once
 * on first use, map a lower-cased name to an accessor: for properties a getter that wraps the
 * field in a QVariant and a setter that converts the QVariant to the field's type, for methods a
 * member pointer. property(), setProperty() and call() lower-case the name they are given, look it
 * up and run the entry, so names match without regard to case. Every converter writes its target
 * only when the conversion succeeds, so a refused value leaves the property as it was.
 */
#include "fiscal/shtrih_driver.h"

#include "common/number_format.h"

#include <QHash>
#include <functional>

namespace {

struct PropertyAccess {
    std::function<QVariant(const ShtrihProperties&)> get;
    std::function<bool(ShtrihProperties&, const QVariant&)> set;
};

// toInt with a success flag: a string "12" converts, "abc" is refused and the field keeps its
// value.
bool convert(const QVariant& value, int* out) {
    bool ok = false;
    const int v = value.toInt(&ok);
    if (ok)
        *out = v;
    return ok;
}

// Same rule as for int, with the full 64-bit range.
bool convert(const QVariant& value, qint64* out) {
    bool ok = false;
    const qint64 v = value.toLongLong(&ok);
    if (ok)
        *out = v;
    return ok;
}

// Any QVariant that Qt can render as text is accepted, numbers included.
bool convert(const QVariant& value, QString* out) {
    if (!value.canConvert<QString>())
        return false;
    *out = value.toString();
    return true;
}

// Only a date or a date-time is taken, the latter cut to its date; text is refused rather than
// parsed.
bool convert(const QVariant& value, QDate* out) {
    if (value.metaType() != QMetaType::fromType<QDate>() &&
        value.metaType() != QMetaType::fromType<QDateTime>())
        return false;
    *out = value.toDate();
    return true;
}

// Only an actual date-time is taken; a bare date or text is refused.
bool convert(const QVariant& value, QDateTime* out) {
    if (value.metaType() != QMetaType::fromType<QDateTime>())
        return false;
    *out = value.toDateTime();
    return true;
}

// A date-time gives its time of day; text is refused.
bool convert(const QVariant& value, QTime* out) {
    if (value.metaType() != QMetaType::fromType<QTime>() &&
        value.metaType() != QMetaType::fromType<QDateTime>())
        return false;
    *out = value.toTime();
    return true;
}

// Money comes as Money, as a whole or floating number (what an automation client passes), or
// as text in the system's number format.
bool convert(const QVariant& value, Money* out) {
    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<Money>()) {
        *out = value.value<Money>();
        return true;
    }
    // Whole numbers are whole money units: 5 becomes Money::fromWhole(5).
    if (type == QMetaType::fromType<int>() || type == QMetaType::fromType<qint64>() ||
        type == QMetaType::fromType<uint>() || type == QMetaType::fromType<quint64>()) {
        *out = Money::fromWhole(value.toLongLong());
        return true;
    }
    if (type == QMetaType::fromType<double>() || type == QMetaType::fromType<float>()) {
        *out = Money::fromDouble(value.toDouble());
        return true;
    }
    // Text that does not parse leaves the field unchanged and returns false; any other type, a
    // bool for one, is refused.
    if (type == QMetaType::fromType<QString>()) {
        const std::optional<Money> parsed = fmt::parseMoney(value.toString());
        if (parsed)
            *out = *parsed;
        return parsed.has_value();
    }
    return false;
}

// The setter picks the convert overload by the field's type, so registering a field whose type has
// no overload fails to compile.
template <typename T> PropertyAccess member(T ShtrihProperties::*field) {
    return {[field](const ShtrihProperties& p) { return QVariant::fromValue(p.*field); },
            [field](ShtrihProperties& p, const QVariant& v) { return convert(v, &(p.*field)); }};
}

// The index is zero-based while names are one-based: Summ1 is index 0.
PropertyAccess summ(int index) {
    return {[index](const ShtrihProperties& p) { return QVariant::fromValue(p.Summ[index]); },
            [index](ShtrihProperties& p, const QVariant& v) { return convert(v, &p.Summ[index]); }};
}

// The key is the field name lower-cased: BaudRate is stored as "baudrate".
#define SHTRIH_PROPERTY(name)                                                                      \
    { QString::fromLatin1(#name).toLower(), member(&ShtrihProperties::name) }

const QHash<QString, PropertyAccess>& properties() {
    // A function-local static, built once on first call; C++ guarantees that concurrent first
    // calls see one initialization.
    static const QHash<QString, PropertyAccess> kTable = [] {
        QHash<QString, PropertyAccess> table{
            SHTRIH_PROPERTY(password),
            SHTRIH_PROPERTY(comNumber),
            SHTRIH_PROPERTY(BaudRate),
            SHTRIH_PROPERTY(Timeout),
            SHTRIH_PROPERTY(ProtocolType),
            SHTRIH_PROPERTY(ConnectionType),
            SHTRIH_PROPERTY(LDCount),
            SHTRIH_PROPERTY(LDNumber),
            SHTRIH_PROPERTY(LDName),
            SHTRIH_PROPERTY(ECRMode),
            SHTRIH_PROPERTY(ECRAdvancedMode),
            SHTRIH_PROPERTY(ECRModeDescription),
            SHTRIH_PROPERTY(ECRTime),
            SHTRIH_PROPERTY(ECRDate),
            SHTRIH_PROPERTY(INN),
            SHTRIH_PROPERTY(SerialNumber),
            SHTRIH_PROPERTY(SessionNumber),
            SHTRIH_PROPERTY(ReceiptNumber),
            SHTRIH_PROPERTY(SessionOpenedAt),
            SHTRIH_PROPERTY(DocumentNumber),
            SHTRIH_PROPERTY(OperatorNumber),
            SHTRIH_PROPERTY(DocumentType),
            SHTRIH_PROPERTY(FiscalSign),
            SHTRIH_PROPERTY(OperationType),
            SHTRIH_PROPERTY(DocumentSum),
            SHTRIH_PROPERTY(FNCurrentDocument),
            SHTRIH_PROPERTY(Date),
            SHTRIH_PROPERTY(Time),
            SHTRIH_PROPERTY(RegisterNumber),
            SHTRIH_PROPERTY(ContentsOfCashRegister),
            SHTRIH_PROPERTY(ContentsOfOperationRegister),
            SHTRIH_PROPERTY(CheckType),
            SHTRIH_PROPERTY(StringforPrinting),
            SHTRIH_PROPERTY(WareCode),
            SHTRIH_PROPERTY(Quantity),
            SHTRIH_PROPERTY(Price),
            SHTRIH_PROPERTY(Department),
            SHTRIH_PROPERTY(Tax1),
            SHTRIH_PROPERTY(PaymentTypeSign),
            SHTRIH_PROPERTY(PaymentItemSign),
            SHTRIH_PROPERTY(MarkingType),
            SHTRIH_PROPERTY(BarCode),
            SHTRIH_PROPERTY(TagNumber),
            SHTRIH_PROPERTY(TagType),
            SHTRIH_PROPERTY(TagValueStr),
            SHTRIH_PROPERTY(CustomerEmail),
            SHTRIH_PROPERTY(TaxType),
            SHTRIH_PROPERTY(Change),
            SHTRIH_PROPERTY(CorrectionType),
            SHTRIH_PROPERTY(CalculationSign),
            SHTRIH_PROPERTY(TableNumber),
            SHTRIH_PROPERTY(RowNumber),
            SHTRIH_PROPERTY(FieldNumber),
            SHTRIH_PROPERTY(ValueOfFieldInteger),
            SHTRIH_PROPERTY(ValueOfFieldString),
            SHTRIH_PROPERTY(FieldType),
            SHTRIH_PROPERTY(FieldSize),
            SHTRIH_PROPERTY(FontType),
            SHTRIH_PROPERTY(CharWidth),
            SHTRIH_PROPERTY(PrintWidth),
            SHTRIH_PROPERTY(StringQuantity),
            SHTRIH_PROPERTY(ResultCode),
            SHTRIH_PROPERTY(ErrorCode),
            SHTRIH_PROPERTY(ErrorDescription),
        };
        // Adds summ1 to summ16, mapped to Summ[0] to Summ[15].
        for (int i = 0; i < 16; ++i)
            table.insert(QStringLiteral("summ%1").arg(i + 1), summ(i));
        return table;
    }();
    return kTable;
}

#undef SHTRIH_PROPERTY

using Method = int (ShtrihDriver::*)();

// Keys are the lower-cased method names, as for properties.
#define SHTRIH_METHOD(name)                                                                        \
    { QString::fromLatin1(#name).toLower(), &ShtrihDriver::name }

const QHash<QString, Method>& methods() {
    static const QHash<QString, Method> kTable{
        SHTRIH_METHOD(Connect),
        SHTRIH_METHOD(Disconnect),
        SHTRIH_METHOD(Beep),
        SHTRIH_METHOD(ShowProperties),
        SHTRIH_METHOD(GetCountLD),
        SHTRIH_METHOD(SetActiveLD),
        SHTRIH_METHOD(GetActiveLD),
        SHTRIH_METHOD(GetParamLD),
        SHTRIH_METHOD(GetECRStatus),
        SHTRIH_METHOD(GetShortECRStatus),
        SHTRIH_METHOD(FNGetExpirationTime),
        SHTRIH_METHOD(FNGetCurrentSessionParams),
        SHTRIH_METHOD(FNGetStatus),
        SHTRIH_METHOD(FNFindDocument),
        SHTRIH_METHOD(SetDate),
        SHTRIH_METHOD(ConfirmDate),
        SHTRIH_METHOD(SetTime),
        SHTRIH_METHOD(OpenSession),
        SHTRIH_METHOD(PrintReportWithCleaning),
        SHTRIH_METHOD(PrintReportWithoutCleaning),
        SHTRIH_METHOD(PrintDepartmentReport),
        SHTRIH_METHOD(PrintCashierReport),
        SHTRIH_METHOD(PrintWareReport),
        SHTRIH_METHOD(GetCashReg),
        SHTRIH_METHOD(GetOperationReg),
        SHTRIH_METHOD(FNOperation),
        SHTRIH_METHOD(FNSendItemBarcode),
        SHTRIH_METHOD(FNSendTag),
        SHTRIH_METHOD(FNSendCustomerEmail),
        SHTRIH_METHOD(FNCloseCheckEx),
        SHTRIH_METHOD(Sale),
        SHTRIH_METHOD(ReturnSale),
        SHTRIH_METHOD(CloseCheckEx),
        SHTRIH_METHOD(CancelCheck),
        SHTRIH_METHOD(SysAdminCancelCheck),
        SHTRIH_METHOD(ContinuePrint),
        SHTRIH_METHOD(RepeatDocument),
        SHTRIH_METHOD(CashIncome),
        SHTRIH_METHOD(CashOutcome),
        SHTRIH_METHOD(FNBeginCorrectionReceipt),
        SHTRIH_METHOD(FNBuildCorrectionReceipt2),
        SHTRIH_METHOD(GetFieldStruct),
        SHTRIH_METHOD(ReadTable),
        SHTRIH_METHOD(WriteTable),
        SHTRIH_METHOD(PrintString),
        SHTRIH_METHOD(PrintStringWithFont),
        SHTRIH_METHOD(GetFontMetrics),
        SHTRIH_METHOD(FeedDocument),
        SHTRIH_METHOD(CutCheck),
        SHTRIH_METHOD(ReadErrorDescription),
    };
    return kTable;
}

#undef SHTRIH_METHOD

} // namespace

QVariant ShtrihDriver::property(QStringView name) const {
    // Lower-casing the asked name makes "BAUDRATE" and "baudRate" find the same entry.
    const auto it = properties().constFind(name.toString().toLower());
    return it == properties().constEnd() ? QVariant() : it->get(m_props);
}

bool ShtrihDriver::setProperty(QStringView name, const QVariant& value) {
    const auto it = properties().constFind(name.toString().toLower());
    // False both for an unknown name and for a value the field's converter refuses.
    return it != properties().constEnd() && it->set(m_props, value);
}

// Returns false only for an unknown name; a method that ran and returned a nonzero code still
// gives true, with the code in *result when result is not null.
bool ShtrihDriver::call(QStringView method, int* result) {
    const auto it = methods().constFind(method.toString().toLower());
    if (it == methods().constEnd())
        return false;
    // The member pointer call dispatches virtually, so a backend's override runs.
    const int code = (this->*(*it))();
    if (result)
        *result = code;
    return true;
}
