#pragma once

#include "db/pos_record.h"
#include "fiscal/server_context.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <optional>

// What a registrar said about itself when it was last asked: whether it answers, its mode,
// its shift, its fiscal storage and its paper. Values it did not give stay unset.
struct RegistrarReading {
    bool reachable = false;
    QString error;    // why it could not be asked (reachable false)
    int mode = -1;    // Shtrih-M ECRMode; -1 unknown
    int subMode = -1; // Shtrih-M ECRAdvancedMode; -1 unknown
    QString modeText; // the registrar's own description of its state
    std::optional<bool> shiftOpen;
    int shiftNumber = 0;                // the open shift, or the last one when closed
    std::optional<qint64> shiftAgeSecs; // how long the open shift has run, by the device clock
    QDateTime shiftOpenedAt;            // device clock
    std::optional<int> receiptsInShift; // receipts of the open shift (0 when closed)
    QDate fnExpiry;                     // invalid when the registrar did not say
    enum class Paper { Unknown, Present, Out, WaitingContinue };
    Paper paper = Paper::Unknown;
};

// Asks the registrar of pos how it is, without changing anything on it: no shift is opened,
// no document cancelled, no print continued, and nothing is logged. Shtrih-M registrars are
// asked over their serial connection with the administrator password and disconnected after;
// ATOL registrars are opened over the network and closed. A registrar whose make has no driver
// object, or that does not answer, gives reachable false with the reason.
// Work thread only: it changes the current device of the shared driver objects.
RegistrarReading readRegistrar(ServerContext& ctx, const PosRecord& pos);
