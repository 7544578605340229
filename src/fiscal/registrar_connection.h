#pragma once

#include "db/pos_record.h"
#include "fiscal/server_context.h"

#include <optional>

// Opening a registrar and bringing it to a state in which it accepts a receipt.
// Work thread only: these change the current device of the shared driver objects.

// How an emulated registrar is named wherever it is named: its receipts are not fiscal.
inline const QString kEmulatedRegistrar = QStringLiteral("эмулятор, чек не фискальный");
// "Касса № N - эмулятор, чек не фискальный".
QString emulatedRegistrarLine(int num);

// Whether Connect_Shtrih opens the registrar of pos: one on a serial port (COM / VCOM), and a
// device (not the emulator) on USB or TCP, which the driver reaches over its own protocol.
bool opensWithConnect(const PosRecord& pos);

// Opens the Shtrih-M registrar with logical number num over its serial port and makes it
// ready: opens a closed shift (and judges readiness by the status after that), waits
// (bounded) for pending print work, cancels an open document. True when it is ready for a
// receipt. A device on USB or TCP opens the same way (opensWithConnect); an emulated one is
// named so in the log. The driver stays connected once Connect was called, whatever the
// result. Driver errors outside the guarded steps propagate.
// *connected (when given) tells whether Connect reached the registrar: only then do the
// driver's output properties describe this registrar.
bool Connect_Shtrih(ServerContext& ctx, int num, bool* connected = nullptr);

// Opens the ATOL registrar num over the network. True when the driver opened it; the caller
// closes it. Never waits for an operator: the probe's answer goes to the log and a balloon.
bool Connect_Atol(ServerContext& ctx, int num);

// Points the ATOL driver at the network registrar of pos (port, address, model) before open().
void applyAtolConnectionSettings(AtolDriver& drv, const PosRecord& pos);

// Makes Shtrih-M registrar pos current for questions only, changing nothing on it: no beep,
// no shift opened, no print work pushed on, nothing cancelled, nothing logged; the password is
// the administrator's. A registrar on a serial port (type_connect 1) is connected there as
// Connect_Shtrih connects it; any other by registrar selection (its logical device number).
// False, and the driver disconnected, when it does not answer; *error then says
// "Нет связи с ФР - <code> <description>". Driver errors propagate.
bool reachShtrihQuietly(ServerContext& ctx, const PosRecord& pos, QString* error);

// Opens ATOL registrar pos for questions only: the connection settings and open(), no probe,
// no operator login, no beep, nothing logged. False when it cannot be opened over the network
// (*error says why: "Касса Атол открывается только по TCP/IP" or "Нет связи с ФР -
// <description>"); the driver is then closed. Driver errors propagate.
bool reachAtolQuietly(AtolDriver& drv, const PosRecord& pos, QString* error);

// "Нет связи с ФР - <code> <description>" for a Shtrih-M call that failed with code; only
// right after that call (the description is of the last result).
QString shtrihFailureText(ShtrihDriver& drv, int code);

// Which guarded reads of readShtrihParams gave nothing.
struct ShtrihParamsGaps {
    bool inn = false;    // the status query or its INN
    bool table = false;  // tax system, organisation or fiscal storage number (table 18)
    bool serial = false; // the serial number
};

// Reads the current Shtrih-M device's identity (INN, tax system, organisation, fiscal storage
// number and expiry date, serial number) and receipt width in characters into pos, clearing
// noCheck. A value is taken only from a call that succeeded (after a failed call the property
// set still holds an earlier device's values). False, with nothing read, when the status query
// fails. *gaps (when given) tells which reads gave nothing. Driver errors outside the guarded
// reads propagate.
bool readShtrihParams(ServerContext& ctx, PosRecord& pos, ShtrihParamsGaps* gaps = nullptr);

// Reads the connected Shtrih-M registrar's parameters (readShtrihParams) into its POS row,
// named "Штрих-М"; when the status query fails nothing is saved.
void Read_params_Shtrih(ServerContext& ctx, int num);

// The driver steps of registrar selection alone (LDNumber, SetActiveLD, GetParamLD): no log
// line, no password. False when there is no Shtrih-M driver or the device could not be made
// current: a command sent then would reach another registrar.
bool selectRegistrarQuietly(ServerContext& ctx, int num);

// "registrar selection": makes Shtrih-M logical device pos.num current. When the driver cannot make
// the registrar's logical device current, nothing is logged and *error says "Нет связи с ФР -
// <code> <description>" (the property set then describes no device of that number, so nothing may
// be read from it). On success it logs "Установили кассу текущей - " + NaimLogical and sets the
// administrator password.
bool selectRegistrarChecked(ServerContext& ctx, const PosRecord& pos, QString* error);

// Start-up: opens every registrar once to read its parameters, then disconnects or closes it.
// With onlyNum, just that registrar (one added or changed while the server runs).
void connectRegistrarsAtStartup(ServerContext& ctx, std::optional<int> onlyNum = std::nullopt);

// Waits while the printer holds print work (sub-mode not 0), pushing it on with
// ContinuePrint, polling the status with the administrator password. False, with a log line,
// when the work is still held after kPendingPrintPolls polls.
bool waitForPendingPrint(ServerContext& ctx, int num);

// How many status polls the wait for pending print work makes before it gives up.
inline constexpr int kPendingPrintPolls = 20;
inline constexpr int kPendingPrintPauseMs = 500;
