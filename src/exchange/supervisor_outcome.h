#pragma once

#include <QString>
#include <optional>

// What a registrar action of the supervisor window came to, handed back to the window. The
// monitor log carries the details; message, when not empty, is what the operator is told in a
// message box.
struct DeskOutcome {
    enum class Status {
        Done,             // the action ran (a service action: whatever the registrar answered)
        Printed,          // the receipt is in the fiscal storage and stored: the table empties
        PrintedNotStored, // in the fiscal storage, its rows kept by the print journal until a
                          // later start stores them: the table empties all the same
        NotPrinted,       // nothing was signed (a line error, a refusal): the rows stay
        Unsettled,        // whether it was signed is not known yet: the rows stay, and the next
                          // attempt names pendingEntry so that it is never printed twice
        Failed,           // the action could not run; message says why
    };
    Status status = Status::Done;
    QString message;
    int receiptNumber = 0;              // printed receipts: the registrar's number
    std::optional<qint64> pendingEntry; // Unsettled: the print-journal entry to look up first

    bool emptiesReceipt() const {
        return status == Status::Printed || status == Status::PrintedNotStored;
    }
};

struct ServerContext;

// An action that could not run: logs "<action>. Ошибка - <error>" and returns Failed with the
// error as the message. Work thread only.
DeskOutcome deskFailure(ServerContext& ctx, const QString& action, const QString& error);
