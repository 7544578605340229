/*
 * Builds a name-to-value lookup for the emulated driver's constants. Two static arrays pair each
 * name a caller may pass with either an integer or a UTF-16 text value. buildTable merges both
 * arrays into one QHash of QVariants. constantByName builds that hash on its first call and
 * answers every later lookup from it, matching names after trimming and upper-casing, so "
 * libfptr_ss_opened" finds the same entry as "LIBFPTR_SS_OPENED".
 */
#include "fiscal/emulator/atol_constants.h"

#include <QHash>
#include <QString>

namespace atol_const {

namespace {

// One integer constant paired with the upper-case name it is looked up by; a plain aggregate so
// that kNumbers can be a constexpr array.
struct NamedNumber {
    const char* name;
    int value;
};

// Every key here is already upper-case because constantByName upper-cases the caller's name before
// looking it up, so a lower-case key would never be found. The payment-type rows give their
// numbers directly, matching the header's mapping, so "LIBFPTR_PT_6" yields 5. The last two rows
// are property names rather than LIBFPTR constants but share the same lookup.
constexpr NamedNumber kNumbers[] = {
    {"LIBFPTR_SS_CLOSED", kShiftClosed},
    {"LIBFPTR_SS_OPENED", kShiftOpened},
    {"LIBFPTR_SS_EXPIRED", kShiftExpired},

    {"LIBFPTR_RT_CLOSED", kReceiptClosed},
    {"LIBFPTR_RT_SELL", kReceiptSell},
    {"LIBFPTR_RT_SELL_RETURN", kReceiptSellReturn},
    {"LIBFPTR_RT_BUY", kReceiptBuy},
    {"LIBFPTR_RT_BUY_RETURN", kReceiptBuyReturn},
    {"LIBFPTR_RT_SELL_CORRECTION", kReceiptSellCorrection},
    {"LIBFPTR_RT_SELL_RETURN_CORRECTION", kReceiptSellReturnCorrection},
    {"LIBFPTR_RT_BUY_CORRECTION", kReceiptBuyCorrection},
    {"LIBFPTR_RT_BUY_RETURN_CORRECTION", kReceiptBuyReturnCorrection},

    {"LIBFPTR_RT_CLOSE_SHIFT", kReportCloseShift},
    {"LIBFPTR_RT_X", kReportX},

    {"LIBFPTR_PT_CASH", 0},
    {"LIBFPTR_PT_ELECTRONICALLY", 1},
    {"LIBFPTR_PT_PREPAID", 2},
    {"LIBFPTR_PT_CREDIT", 3},
    {"LIBFPTR_PT_OTHER", 4},
    {"LIBFPTR_PT_6", 5},
    {"LIBFPTR_PT_7", 6},
    {"LIBFPTR_PT_8", 7},
    {"LIBFPTR_PT_9", 8},
    {"LIBFPTR_PT_10", 9},

    {"LIBFPTR_TAX_DEPARTMENT", kTaxDepartment},
    {"LIBFPTR_TAX_VAT18", kTaxVat18},
    {"LIBFPTR_TAX_VAT10", kTaxVat10},
    {"LIBFPTR_TAX_VAT118", kTaxVat118},
    {"LIBFPTR_TAX_VAT110", kTaxVat110},
    {"LIBFPTR_TAX_VAT0", kTaxVat0},
    {"LIBFPTR_TAX_NO", kTaxNo},
    {"LIBFPTR_TAX_VAT20", kTaxVat20},
    {"LIBFPTR_TAX_VAT120", kTaxVat120},

    {"LIBFPTR_DT_STATUS", kDataStatus},
    {"LIBFPTR_DT_REGISTRATIONS_COUNT", kDataRegistrationsCount},
    {"LIBFPTR_DT_PAYMENT_SUM", kDataPaymentSum},
    {"LIBFPTR_DT_SHIFT_STATE", kDataShiftState},
    {"LIBFPTR_DT_RECEIPT_STATE", kDataReceiptState},

    {"LIBFPTR_FNDT_FN_INFO", kFnDataInfo},
    {"LIBFPTR_FNDT_LAST_DOCUMENT", kFnDataLastDocument},
    {"LIBFPTR_FNDT_DOCUMENT_BY_NUMBER", kFnDataDocumentByNumber},

    {"LIBFPTR_PORT_COM", kPortCom},
    {"LIBFPTR_PORT_USB", kPortUsb},
    {"LIBFPTR_PORT_TCPIP", kPortTcpIp},
    {"LIBFPTR_MODEL_ATOL_AUTO", kModelAtolAuto},

    {"LIBFPTR_PARAM_DATA_TYPE", kParamDataType},
    {"LIBFPTR_PARAM_RECEIPT_TYPE", kParamReceiptType},
    {"LIBFPTR_PARAM_PAYMENT_TYPE", kParamPaymentType},
    {"LIBFPTR_PARAM_PAYMENT_SUM", kParamPaymentSum},
    {"LIBFPTR_PARAM_SUM", kParamSum},
    {"LIBFPTR_PARAM_COUNT", kParamCount},
    {"LIBFPTR_PARAM_SHIFT_STATE", kParamShiftState},
    {"LIBFPTR_PARAM_SHIFT_NUMBER", kParamShiftNumber},
    {"LIBFPTR_PARAM_RECEIPT_NUMBER", kParamReceiptNumber},
    {"LIBFPTR_PARAM_RECEIPT_ELECTRONICALLY", kParamReceiptElectronically},
    {"LIBFPTR_PARAM_COMMODITY_NAME", kParamCommodityName},
    {"LIBFPTR_PARAM_QUANTITY", kParamQuantity},
    {"LIBFPTR_PARAM_PRICE", kParamPrice},
    {"LIBFPTR_PARAM_DEPARTMENT", kParamDepartment},
    {"LIBFPTR_PARAM_TAX_TYPE", kParamTaxType},
    {"LIBFPTR_PARAM_DOCUMENT_CLOSED", kParamDocumentClosed},
    {"LIBFPTR_PARAM_DOCUMENT_PRINTED", kParamDocumentPrinted},
    {"LIBFPTR_PARAM_REPORT_TYPE", kParamReportType},
    {"LIBFPTR_PARAM_DOCUMENT_NUMBER", kParamDocumentNumber},
    {"LIBFPTR_PARAM_RECEIPT_SUM", kParamReceiptSum},
    {"LIBFPTR_PARAM_REMAINDER", kParamRemainder},
    {"LIBFPTR_PARAM_CHANGE", kParamChange},
    {"LIBFPTR_PARAM_DATE_TIME", kParamDateTime},
    {"LIBFPTR_PARAM_RECEIPT_PAPER_PRESENT", kParamReceiptPaperPresent},
    {"LIBFPTR_PARAM_PRINTER_BUSY", kParamPrinterBusy},
    {"LIBFPTR_PARAM_MODEL_NAME", kParamModelName},
    {"LIBFPTR_PARAM_SERIAL_NUMBER", kParamSerialNumber},
    {"LIBFPTR_PARAM_FN_DATA_TYPE", kParamFnDataType},
    {"LIBFPTR_PARAM_FISCAL_SIGN", kParamFiscalSign},
    {"LIBFPTR_PARAM_FN_DOCUMENT_TYPE", kParamFnDocumentType},
    {"LIBFPTR_PARAM_FN_OPERATION_TYPE", kParamFnOperationType},
    {"LIBFPTR_PARAM_DOCUMENT_SUM", kParamDocumentSum},

    {"PAYMENTOBJECT", kParamLineInfo},
    {"INFODISCOUNTAMOUNT", kLineInfoDiscountAmount},
};

// Settings keys are text rather than numbers, so they get their own array; each value is a
// null-terminated UTF-16 string declared in the header.
struct NamedText {
    const char* name;
    const char16_t* value;
};

// These entries come back as QString values instead of ints, so a caller can tell a settings key
// from a numeric constant by the QVariant's type.
constexpr NamedText kTexts[] = {
    {"LIBFPTR_SETTING_PORT", kSettingPort},
    {"LIBFPTR_SETTING_IPADDRESS", kSettingIpAddress},
    {"LIBFPTR_SETTING_IPPORT", kSettingIpPort},
    {"LIBFPTR_SETTING_MODEL", kSettingModel},
    {"LIBFPTR_SETTING_USER_PASSWORD", kSettingUserPassword},
};

// Numbers are inserted first and texts second; QHash::insert replaces an existing key, so a name
// listed in both arrays would end up holding its text value. Each integer is stored as an int
// QVariant and each text as a QString converted from UTF-16.
QHash<QString, QVariant> buildTable() {
    QHash<QString, QVariant> table;
    for (const NamedNumber& n : kNumbers) {
        table.insert(QString::fromLatin1(n.name), n.value);
    }
    for (const NamedText& t : kTexts) {
        table.insert(QString::fromLatin1(t.name), QString::fromUtf16(t.value));
    }
    return table;
}

} // namespace

QVariant constantByName(QStringView name) {
    // The table is built on the first call only and kept for the rest of the process. QHash::value
    // returns a default-constructed, invalid QVariant for a missing key, which is what callers
    // receive for unknown names.
    static const QHash<QString, QVariant> table = buildTable();
    return table.value(name.trimmed().toString().toUpper());
}

} // namespace atol_const
