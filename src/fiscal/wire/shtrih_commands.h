#pragma once

#include "fiscal/wire/shtrih_codec.h"

// What the link and the trace need to know of each command: its name, whether it may be sent
// again when its fate is in doubt, how long its answer may take, and whether a password
// follows the code. Any thread.
namespace shtrih_wire {

enum class CommandKind {
    Query,    // changes nothing on the device: sent again when its answer cannot be had
    Change,   // changes the device (an item, a table, a printed line): never sent twice
    Document, // makes or ends a fiscal document or moves money: never sent twice
    Report,   // a shift report, printed at length: never sent twice
};

struct CommandInfo {
    Code code = 0;
    const char* name = "?"; // the driver method it serves; the served emulator's fault key
    CommandKind kind = CommandKind::Change;
    bool password = true; // the first four data bytes are a password (masked in the trace)
};

// Unknown codes: a state-changing command with a password, named "?".
CommandInfo commandInfo(Code code);

// How long the device may take to answer a command of this kind. While it works it answers
// ENQ with ACK; past this time the link counts as lost. Choice: the notes give no measured
// durations; the libraries they quote allow 2-5 s for a close and 60 s for a Z report.
int answerTimeoutMs(CommandKind kind);

// "10h", "FF45h".
QString codeText(Code code);

} // namespace shtrih_wire
