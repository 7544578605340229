#pragma once

#include "fiscal/atol_driver.h"
#include "fiscal/fiscal_storage.h"

// The fiscal-storage questions over the ATOL driver: fnQueryData with the storage's data
// types, read by name from the driver (LIBFPTR_FNDT_FN_INFO for the serial number,
// LIBFPTR_FNDT_LAST_DOCUMENT for the last document, LIBFPTR_FNDT_DOCUMENT_BY_NUMBER for one
// document). Asks the device the driver has open; a failed query or a driver error counts as
// "cannot ask", never as an answer, and no output of a failed query is read.
class AtolFiscalStorage final : public FiscalStorage {
public:
    // closeWhenDone: close the driver when this object goes (the caller opened it for the
    // questions alone).
    explicit AtolFiscalStorage(AtolDriver& driver, bool closeWhenDone = false)
        : m_driver(driver)
        , m_close(closeWhenDone) {}
    ~AtolFiscalStorage() override;

    std::optional<FiscalStorageStatus> status(QString* error) override;
    DocumentLookup findDocument(qint64 number) override;
    std::optional<QString> openDocument(QString* error) override;
    bool cancelOpenDocument(QString* error) override;

private:
    int constant(const char* name) const;
    // fnQueryData of the named data type (and document number when given); false with the
    // driver's description in *error.
    bool query(const char* dataType, qint64 number, QString* error);

    AtolDriver& m_driver;
    bool m_close;
};
