/*
 * Answers the fiscal-storage questions by setting the administrator password in the shared driver
 * properties, making one driver call and reading the properties that call filled. A non-zero
 * driver code becomes an error text built by describeFailure, and a thrown DriverError becomes its
 * message, so each question either answers or says why it could not ask. The destructor undoes a
 * connection made only for these questions.
 */
#include "fiscal/shtrih_fiscal_storage.h"

#include "fiscal/driver_error.h"

namespace {

// The driver's answer when the storage has no document with the asked number.
constexpr int kNoSuchDocument = 8;
constexpr int kDocumentOpen = 8; // ECRMode

} // namespace

// Only an object told to release the driver touches it on destruction; otherwise the caller's
// connection stays as it was.
ShtrihFiscalStorage::~ShtrihFiscalStorage() {
    if (!m_release) {
        return;
    }
    try {
        m_driver.Disconnect();
        // Disconnect comes first; then the earlier logical device is made active again by putting
        // its number in LDNumber before SetActiveLD. A restoreLd of 0 leaves the active device as
        // the questions left it.
        if (m_restoreLd > 0) {
            m_driver.props().LDNumber = m_restoreLd;
            m_driver.SetActiveLD();
        }
    } catch (const DriverError&) {
        // Nothing was changed on the registrar; the next path makes its own device current.
    }
}

// Gives the code and the description ReadErrorDescription leaves in the properties, e.g. code 5
// with description "X" gives "5 X"; the return code of ReadErrorDescription itself is not checked.
QString ShtrihFiscalStorage::describeFailure(int code) {
    m_driver.ReadErrorDescription();
    return QString::number(code) + " " + m_driver.props().ErrorDescription.trimmed();
}

std::optional<FiscalStorageStatus> ShtrihFiscalStorage::status(QString* error) {
    auto& p = m_driver.props();
    try {
        p.password = m_adminPassword;
        const int code = m_driver.FNGetStatus();
        if (code != 0) {
            *error = describeFailure(code);
            return std::nullopt;
        }
        return FiscalStorageStatus{p.SerialNumber.trimmed(), p.DocumentNumber};
    } catch (const DriverError& e) {
        *error = e.message();
        return std::nullopt;
    }
}

DocumentLookup ShtrihFiscalStorage::findDocument(qint64 number) {
    auto& p = m_driver.props();
    DocumentLookup lookup;
    try {
        p.password = m_adminPassword;
        p.DocumentNumber = static_cast<int>(number);
        const int code = m_driver.FNFindDocument();
        // Checked before the general non-zero case so that an absent document is an answer
        // (Missing, no error) rather than a failure; any other non-zero code leaves the outcome as
        // DocumentLookup starts it and sets only the error.
        if (code == kNoSuchDocument) {
            lookup.outcome = DocumentLookup::Outcome::Missing;
            return lookup;
        }
        if (code != 0) {
            lookup.error = describeFailure(code);
            return lookup;
        }
        lookup.outcome = DocumentLookup::Outcome::Found;
        lookup.document.number = number;
        lookup.document.kind = p.DocumentType;
        lookup.document.dateTime = QDateTime(p.Date, p.Time);
        lookup.document.operationType = p.OperationType;
        lookup.document.total = p.DocumentSum;
        lookup.document.fiscalSign = p.FiscalSign;
    } catch (const DriverError& e) {
        lookup.error = e.message();
    }
    return lookup;
}

std::optional<QString> ShtrihFiscalStorage::openDocument(QString* error) {
    auto& p = m_driver.props();
    try {
        p.password = m_adminPassword;
        if (const int code = m_driver.GetECRStatus(); code != 0) {
            *error = describeFailure(code);
            return std::nullopt;
        }
        // In this mode the device's own mode text names the open document, and the storage is not
        // asked.
        if (p.ECRMode == kDocumentOpen) {
            return p.ECRModeDescription.trimmed();
        }
        // A correction receipt begun in the storage leaves the device's mode as it was.
        p.password = m_adminPassword;
        if (const int code = m_driver.FNGetStatus(); code != 0) {
            *error = describeFailure(code);
            return std::nullopt;
        }
        // An empty string means nothing is open, which differs from nullopt (could not ask); an
        // unlisted value is shown in hex, e.g. 26 gives "документ ФН 1a".
        switch (p.FNCurrentDocument) {
        case fn_document::kNone:
            return QString();
        case fn_document::kCorrectionReceipt:
            return QStringLiteral("чек коррекции");
        case fn_document::kReceipt:
            return QStringLiteral("чек");
        default:
            return "документ ФН " + QString::number(p.FNCurrentDocument, 16);
        }
    } catch (const DriverError& e) {
        *error = e.message();
        return std::nullopt;
    }
}

bool ShtrihFiscalStorage::cancelOpenDocument(QString* error) {
    try {
        m_driver.props().password = m_adminPassword;
        if (const int code = m_driver.SysAdminCancelCheck(); code != 0) {
            *error = describeFailure(code);
            return false;
        }
        return true;
    } catch (const DriverError& e) {
        *error = e.message();
        return false;
    }
}
