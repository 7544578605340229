#pragma once

#include <QStringView>
#include <QVariant>

// The values the emulated ATOL driver hands out by name. Shift states, receipt, payment, tax
// and data types are the device's own numbers; parameter numbers, settings keys, port and
// model numbers are this emulator's. Parameter numbers stay clear of the fiscal tag numbers
// (1008, 1021, 1055, 1162, 1203, 1212), which are parameters as well.
namespace atol_const {

// Shift states
constexpr int kShiftClosed = 0;
constexpr int kShiftOpened = 1;
constexpr int kShiftExpired = 2;

// Receipt types
constexpr int kReceiptClosed = 0;
constexpr int kReceiptSell = 1;
constexpr int kReceiptSellReturn = 2;
constexpr int kReceiptBuy = 4;
constexpr int kReceiptBuyReturn = 5;
constexpr int kReceiptSellCorrection = 7;
constexpr int kReceiptSellReturnCorrection = 8;
constexpr int kReceiptBuyCorrection = 9;
constexpr int kReceiptBuyReturnCorrection = 10;

// Payment types: cash 0, electronically 1, prepaid 2, credit 3, other 4, "6" … "10" are 5 … 9
constexpr int kPaymentCash = 0;
constexpr int kPaymentElectronically = 1;
constexpr int kPaymentTypeCount = 10;

// Tax types
constexpr int kTaxDepartment = 0;
constexpr int kTaxVat18 = 1;
constexpr int kTaxVat10 = 2;
constexpr int kTaxVat118 = 3;
constexpr int kTaxVat110 = 4;
constexpr int kTaxVat0 = 5;
constexpr int kTaxNo = 6;
constexpr int kTaxVat20 = 7;
constexpr int kTaxVat120 = 8;

// Data types of queryData
constexpr int kDataStatus = 0;
constexpr int kDataRegistrationsCount = 6;
constexpr int kDataPaymentSum = 7;
constexpr int kDataShiftState = 14;
constexpr int kDataReceiptState = 15;

// Fiscal-storage data types of fnQueryData
constexpr int kFnDataInfo = 1;             // the storage's serial number
constexpr int kFnDataLastDocument = 2;     // number, date and fiscal sign of the last document
constexpr int kFnDataDocumentByNumber = 3; // one document of the archive

// Report types
constexpr int kReportCloseShift = 0;
constexpr int kReportX = 2;

// Ports and models
constexpr int kPortCom = 0;
constexpr int kPortUsb = 1;
constexpr int kPortTcpIp = 2;
constexpr int kModelAtolAuto = 500;
constexpr int kDefaultIpPort = 5555;

// Settings keys
inline constexpr char16_t kSettingPort[] = u"Port";
inline constexpr char16_t kSettingIpAddress[] = u"IPAddress";
inline constexpr char16_t kSettingIpPort[] = u"IPPort";
inline constexpr char16_t kSettingModel[] = u"Model";
inline constexpr char16_t kSettingUserPassword[] = u"UserPassword";
inline constexpr char16_t kDefaultUserPassword[] = u"30";

// Fiscal tags set as parameters: fiscal/fiscal_tags.h

// Parameters
constexpr int kParamDataType = 50001;
constexpr int kParamReceiptType = 50002;
constexpr int kParamPaymentType = 50003;
constexpr int kParamPaymentSum = 50004;
constexpr int kParamSum = 50005;
constexpr int kParamCount = 50006;
constexpr int kParamShiftState = 50007;
constexpr int kParamShiftNumber = 50008;
constexpr int kParamReceiptNumber = 50009;
constexpr int kParamReceiptElectronically = 50010;
constexpr int kParamCommodityName = 50011;
constexpr int kParamQuantity = 50012;
constexpr int kParamPrice = 50013;
constexpr int kParamDepartment = 50014;
constexpr int kParamTaxType = 50015;
constexpr int kParamDocumentClosed = 50016;
constexpr int kParamDocumentPrinted = 50017;
constexpr int kParamReportType = 50018;
constexpr int kParamDocumentNumber = 50019;
constexpr int kParamReceiptSum = 50020;
constexpr int kParamRemainder = 50021;
constexpr int kParamChange = 50022;
constexpr int kParamDateTime = 50023;
constexpr int kParamReceiptPaperPresent = 50024;
constexpr int kParamModelName = 50025;
constexpr int kParamSerialNumber = 50026;
constexpr int kParamFnDataType = 50027;
constexpr int kParamFiscalSign = 50028;
constexpr int kParamFnDocumentType = 50029;
constexpr int kParamFnOperationType = 50031;
constexpr int kParamDocumentSum = 50032;
// Of the status query: the device is still printing the last document (its name is this
// emulator's own).
constexpr int kParamPrinterBusy = 50033;

// The properties "paymentObject" (a parameter of a goods line) and "infoDiscountAmount" (its
// value: the line carries a discount that is shown, not deducted).
constexpr int kParamLineInfo = 50030;
constexpr int kLineInfoDiscountAmount = 1;

// The constant or property of that name, any case; an invalid QVariant for unknown names.
QVariant constantByName(QStringView name);

} // namespace atol_const
