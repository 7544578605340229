#pragma once

#include "fiscal/emulator/atol_device_state.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVariant>

// The registrar's side of each ATOL driver method: checks and changes the device state, fills
// output parameters, prints onto the tape. Each returns 0 or an error code of atol_error.
namespace atol_ops {

using Params = QHash<int, QVariant>;

// The cashier registered by operatorLogin on this connection.
struct Cashier {
    bool loggedIn = false;
    QString name; // tag 1021
    QString inn;  // tag 1203
};

struct Call {
    const Params& in;
    Params& out;
    QString& tape; // text that reaches the paper in this call
    const Cashier& cashier;
    QDateTime now; // device time
};

int openShift(AtolDeviceState& state, Call& call);
int openReceipt(AtolDeviceState& state, Call& call);
int registration(AtolDeviceState& state, Call& call);
int payment(AtolDeviceState& state, Call& call);
int closeReceipt(AtolDeviceState& state, Call& call);
int checkDocumentClosed(AtolDeviceState& state, Call& call);
int continuePrint(AtolDeviceState& state, Call& call);
int cancelReceipt(AtolDeviceState& state, Call& call);
int report(AtolDeviceState& state, Call& call);
int queryData(AtolDeviceState& state, Call& call);
int fnQueryData(AtolDeviceState& state, Call& call);

} // namespace atol_ops
