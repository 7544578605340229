#pragma once

#include "fiscal/fiscal_storage.h"
#include "fiscal/shtrih_driver.h"

// The fiscal-storage questions over the Shtrih-M driver: FNGetStatus for the status and
// FNFindDocument for one document, both with the system administrator's password. Asks the
// device the driver has current; a driver error counts as "cannot ask", never as an answer.
class ShtrihFiscalStorage final : public FiscalStorage {
public:
    // releaseWhenDone: disconnect the driver when this object goes (the caller connected it
    // for the questions alone); then restoreLd, when not 0, is made the active logical device
    // again, so that the questions leave the driver as they found it.
    ShtrihFiscalStorage(ShtrihDriver& driver, int adminPassword, bool releaseWhenDone = false,
                        int restoreLd = 0)
        : m_driver(driver)
        , m_adminPassword(adminPassword)
        , m_release(releaseWhenDone)
        , m_restoreLd(restoreLd) {}
    ~ShtrihFiscalStorage() override;

    std::optional<FiscalStorageStatus> status(QString* error) override;
    DocumentLookup findDocument(qint64 number) override;
    std::optional<QString> openDocument(QString* error) override;
    bool cancelOpenDocument(QString* error) override;

private:
    QString describeFailure(int code);

    ShtrihDriver& m_driver;
    int m_adminPassword;
    bool m_release;
    int m_restoreLd;
};
