/*
 * Answers the fiscal-storage questions over an ATOL driver. Each question names a data type, and
 * query() resolves the driver constants by name and runs fnQueryData; output parameters are read
 * only after it succeeds. A DriverError thrown inside a method becomes an error text or an empty
 * result, so callers see a failed question instead of an exception. The destructor closes the
 * driver only when the object was built with closeWhenDone.
 */
#include "fiscal/atol_fiscal_storage.h"

#include "fiscal/driver_error.h"

AtolFiscalStorage::~AtolFiscalStorage() {
    if (m_close) {
        try {
            // The exception is swallowed because a destructor is noexcept by default, and a throw
            // escaping it would end the program.
            m_driver.close();
        } catch (const DriverError&) {
            // Nothing was changed on the registrar; a failed close leaves nothing behind.
        }
    }
}

int AtolFiscalStorage::constant(const char* name) const {
    // A name the driver does not know gives an invalid QVariant, which toInt turns into 0.
    return m_driver.constant(QString::fromLatin1(name)).toInt();
}

bool AtolFiscalStorage::query(const char* dataType, qint64 number, QString* error) {
    m_driver.setParam(constant("LIBFPTR_PARAM_FN_DATA_TYPE"), constant(dataType));
    // A document number is set only when it is positive; status() passes 0, so it leaves that
    // parameter as it was.
    if (number > 0) {
        m_driver.setParam(constant("LIBFPTR_PARAM_DOCUMENT_NUMBER"), number);
    }
    if (m_driver.fnQueryData() != 0) {
        *error = QString::number(m_driver.errorCode()) + " " + m_driver.errorDescription();
        return false;
    }
    return true;
}

std::optional<FiscalStorageStatus> AtolFiscalStorage::status(QString* error) {
    try {
        FiscalStorageStatus status;
        if (!query("LIBFPTR_FNDT_FN_INFO", 0, error)) {
            return std::nullopt;
        }
        status.serial = m_driver.getParamString(constant("LIBFPTR_PARAM_SERIAL_NUMBER")).trimmed();
        // The serial number is taken before this second query because each fnQueryData overwrites
        // the output parameters.
        if (!query("LIBFPTR_FNDT_LAST_DOCUMENT", 0, error)) {
            return std::nullopt;
        }
        status.lastDocument = m_driver.getParamInt(constant("LIBFPTR_PARAM_DOCUMENT_NUMBER"));
        return status;
    } catch (const DriverError& e) {
        *error = e.message();
        return std::nullopt;
    }
}

DocumentLookup AtolFiscalStorage::findDocument(qint64 number) {
    DocumentLookup lookup;
    try {
        // On a failed query the lookup goes back with its default outcome and the driver's text in
        // lookup.error.
        if (!query("LIBFPTR_FNDT_DOCUMENT_BY_NUMBER", number, &lookup.error)) {
            return lookup;
        }
        FiscalDocument& d = lookup.document;
        d.number = m_driver.getParamInt(constant("LIBFPTR_PARAM_DOCUMENT_NUMBER"));
        d.kind = m_driver.getParamInt(constant("LIBFPTR_PARAM_FN_DOCUMENT_TYPE"));
        d.dateTime = QDateTime::fromString(
            m_driver.getParamString(constant("LIBFPTR_PARAM_DATE_TIME")), Qt::ISODateWithMs);
        d.operationType = m_driver.getParamInt(constant("LIBFPTR_PARAM_FN_OPERATION_TYPE"));
        d.total =
            Money::fromDouble(m_driver.getParamDouble(constant("LIBFPTR_PARAM_DOCUMENT_SUM")));
        // The fiscal sign arrives as text; toLongLong gives 0 if it is not a number.
        d.fiscalSign = m_driver.getParamString(constant("LIBFPTR_PARAM_FISCAL_SIGN")).toLongLong();
        // The storage can answer with another document. For example, asked for 120 and given 119,
        // the lookup keeps its default outcome and explains the mismatch instead of returning
        // Found.
        if (d.number != number) {
            lookup.error = "ФН выдал документ № " + QString::number(d.number) + " вместо № " +
                           QString::number(number);
            return lookup;
        }
        lookup.outcome = DocumentLookup::Outcome::Found;
    } catch (const DriverError& e) {
        lookup.error = e.message();
    }
    return lookup;
}

std::optional<QString> AtolFiscalStorage::openDocument(QString* error) {
    try {
        m_driver.setParam(constant("LIBFPTR_PARAM_DATA_TYPE"),
                          constant("LIBFPTR_DT_RECEIPT_STATE"));
        if (m_driver.queryData() != 0) {
            *error = QString::number(m_driver.errorCode()) + " " + m_driver.errorDescription();
            return std::nullopt;
        }
        // Any receipt type other than LIBFPTR_RT_CLOSED counts as an open receipt. An empty string
        // means nothing is open, and a non-empty one names the open document.
        if (m_driver.getParamInt(constant("LIBFPTR_PARAM_RECEIPT_TYPE")) ==
            constant("LIBFPTR_RT_CLOSED")) {
            return QString();
        }
        return QStringLiteral("чек");
    } catch (const DriverError& e) {
        *error = e.message();
        return std::nullopt;
    }
}

bool AtolFiscalStorage::cancelOpenDocument(QString* error) {
    try {
        if (m_driver.cancelReceipt() != 0) {
            *error = QString::number(m_driver.errorCode()) + " " + m_driver.errorDescription();
            return false;
        }
        return true;
    } catch (const DriverError& e) {
        *error = e.message();
        return false;
    }
}
