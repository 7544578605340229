#pragma once

#include <QString>
#include <QStringView>
#include <QVariant>

// The ATOL driver (version 10): one object, one open device. Values go into numbered
// parameters and settings; a method then uses them. Methods return 0 on success and -1 on
// failure; errorCode()/errorDescription() tell why. A method consumes the parameters set
// before it and fills the output parameters that getParam* read; an output stays until a
// later method writes it again, so after a failed method the outputs are an earlier call's.
// Not thread-safe: the work thread owns it.
class AtolDriver {
public:
    virtual ~AtolDriver() = default;

    // Named constants and properties (LIBFPTR_*, paymentObject, infoDiscountAmount), matched
    // without regard to case. Settings keys are texts, every other constant a number.
    // Unknown names give an invalid QVariant.
    virtual QVariant constant(QStringView name) const = 0;

    // Settings
    virtual int setSingleSetting(const QString& key, const QString& value) = 0;
    virtual int applySingleSettings() = 0;
    virtual int open() = 0;
    virtual int close() = 0;
    virtual bool isOpened() const = 0;
    virtual int beep() = 0;

    // Parameters
    virtual void setParam(int param, const QVariant& value) = 0;
    virtual int getParamInt(int param) const = 0;
    virtual double getParamDouble(int param) const = 0;
    virtual bool getParamBool(int param) const = 0;
    virtual QString getParamString(int param) const = 0;
    virtual int queryData() = 0;
    // The fiscal storage's own record, chosen by LIBFPTR_PARAM_FN_DATA_TYPE: its serial number
    // (LIBFPTR_FNDT_FN_INFO), the last document it signed (LIBFPTR_FNDT_LAST_DOCUMENT), or
    // the document of number LIBFPTR_PARAM_DOCUMENT_NUMBER (LIBFPTR_FNDT_DOCUMENT_BY_NUMBER:
    // its kind, date and time, fiscal sign and, for receipts, operation type and total).
    virtual int fnQueryData() = 0;

    // Operator and shift
    virtual int operatorLogin() = 0;
    virtual int openShift() = 0;

    // Receipt
    virtual int openReceipt() = 0;
    virtual int registration() = 0;
    virtual int payment() = 0;
    virtual int closeReceipt() = 0;
    virtual int checkDocumentClosed() = 0;
    virtual int continuePrint() = 0;
    virtual int cancelReceipt() = 0;

    // Reports
    virtual int report() = 0;

    // Errors of the last call
    virtual int errorCode() const = 0;
    virtual QString errorDescription() const = 0;
};
