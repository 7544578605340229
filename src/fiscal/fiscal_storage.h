#pragma once

#include "common/money.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>

struct ServerContext;

// Asking a registrar's fiscal storage about its own record. The storage numbers every fiscal
// document it signs (one counter for all kinds, never reset) and keeps each one with its
// kind, date and time, fiscal sign and, for receipts, operation type and total. Only this
// record proves that a document was signed; the registrar's shift and receipt counters do
// not (other documents move them).
//
// One interface per make implements the two questions over that make's driver: Shtrih-M by
// FNGetStatus and FNFindDocument (shtrih_fiscal_storage.h), ATOL by fnQueryData
// (atol_fiscal_storage.h).
// An object asks the registrar its driver has current; whoever made it current decides when
// it is released (see openFiscalStorage). Work thread only, like the drivers.

// One document of the storage's archive.
struct FiscalDocument {
    qint64 number = 0;
    int kind = 0;          // fiscal document kind (journal::document): 2 shift opening,
                           // 3 receipt, 5 shift closing, 31 correction receipt, …
    QDateTime dateTime;    // when the storage signed it
    int operationType = 0; // receipts and correction receipts: tag 1054; else 0
    Money total;           // receipts and correction receipts
    qint64 fiscalSign = 0;
};

// The operation type (tag 1054) of a receipt of CheckType 0 sale, 1 buy, 2 sale return,
// 3 buy return: 1 income, 3 expense, 2 income return, 4 expense return; 0 for other types.
int receiptOperationType(int checkType);
// The CheckType of an operation type; -1 for another value.
int checkTypeOfOperation(int operationType);

struct FiscalStorageStatus {
    QString serial;          // the storage's serial number
    qint64 lastDocument = 0; // number of the last document it signed; 0 before the first
};

struct DocumentLookup {
    enum class Outcome {
        Found,      // `document` holds it
        Missing,    // the storage has no document with that number
        Unavailable // the registrar could not be asked; `error` says why
    };
    Outcome outcome = Outcome::Unavailable;
    FiscalDocument document;
    QString error;
};

class FiscalStorage {
public:
    virtual ~FiscalStorage() = default;

    // The storage's serial and last document number; nullopt with *error when the registrar
    // could not be asked.
    virtual std::optional<FiscalStorageStatus> status(QString* error) = 0;
    virtual DocumentLookup findDocument(qint64 number) = 0;

    // The document open on the registrar (a receipt or a correction begun and neither closed
    // nor cancelled): empty when there is none, else what it is for the log; nullopt with
    // *error when the registrar could not be asked.
    virtual std::optional<QString> openDocument(QString* error) = 0;
    // Cancels the document left open. A document never closed is no fiscal document, so this
    // loses nothing the fiscal storage signed. False with *error when the registrar refused.
    virtual bool cancelOpenDocument(QString* error) = 0;
};

// The fiscal storage of registrar num, reached for questions: no shift is opened, nothing
// printed, and nothing cancelled unless cancelOpenDocument is called, whatever state the
// registrar is in. The registrar is released when the object is destroyed. nullptr with
// *error when there is no such registrar, it cannot be reached, or its make is unknown.
std::unique_ptr<FiscalStorage> openFiscalStorage(ServerContext& ctx, int num, QString* error);
