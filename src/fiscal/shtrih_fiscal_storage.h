#pragma once

#include "fiscal/fiscal_storage.h"
#include "fiscal/shtrih_driver.h"

// The fiscal-storage questions over the Shtrih-M driver: FNGetStatus for the status and
// FNFindDocument for one document, both with the system administrator's password. Asks the
// device the driver has current; a driver error counts as "cannot ask", never as an answer.
class ShtrihFiscalStorage final : public FiscalStorage {
public:
    // releaseWhenDone: disconnect the driver when this object goes (the caller connected it
    // for the questions alone).
    ShtrihFiscalStorage(ShtrihDriver& driver, int adminPassword, bool releaseWhenDone = false)
        : m_driver(driver)
        , m_adminPassword(adminPassword)
        , m_release(releaseWhenDone) {}
    ~ShtrihFiscalStorage() override;

    std::optional<FiscalStorageStatus> status(QString* error) override;
    DocumentLookup findDocument(qint64 number) override;

private:
    QString describeFailure(int code);

    ShtrihDriver& m_driver;
    int m_adminPassword;
    bool m_release;
};
