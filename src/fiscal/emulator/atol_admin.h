#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// What the tamblo-registrar tool does to the emulated ATOL registrars: list and add devices,
// show a device's state, print its paper tape, change its state and inject faults. Devices
// are named by IPv4 address and port. Safe to use while the server runs: every change is a
// locked load-modify-save of the device's state file, and the driver re-reads that file on
// each call.
namespace atol_emu {

// Each element: {"ip": text, "port": int, "serialNumber": text}, ordered by address and port.
QJsonArray listDevices(const QString& registrarsDir);

// Adds the device at ip:port with a fresh state (shift 0 closed, paper in). Fails when the
// address is not an IPv4 address, the port is outside 1-65535, the device exists or the folder
// cannot be written.
bool addDevice(const QString& registrarsDir, const QString& ip, int port, QString* error);

// The device's state, nullopt when there is no such device. Members: ip, port, modelName,
// serialNumber, shiftNumber (current or last shift), shiftOpen, shiftState ("closed",
// "opened", "expired"), shiftOpenedAt (ISO, empty when closed), receiptNumber (last receipt of
// the shift), documentNumber, openReceipt (null or the receipt being built, with items,
// payments, total, paid), lastDocumentClosed, lastChange, shiftTotals ({"sell": {receipts,
// payments: {"cash": money text, …}}, …}), paper ("in", "out"), pendingPrint (documents
// waiting for continuePrint), deviceTime (ISO), clockOffset (seconds), deviceTimeMs (set
// device-time), busyUntil (host time in ms since the epoch the print ends), printing (a close's
// print goes on), faults ({closeFails, checkClosedFailures, raise: [method names]}).
std::optional<QJsonObject> status(const QString& registrarsDir, const QString& ip, int port);

// The device's paper tape as UTF-8 text (empty when nothing was printed or no such device).
QString tapeText(const QString& registrarsDir, const QString& ip, int port);

// Changes one piece of state or queues a fault. Keys and values:
//   paper in|out                  paper present; without it documents are fiscalised but
//                                 wait for continuePrint
//   shift-opened-at ISO           when the open shift began (to age it past 24 hours)
//   device-time MS                each closeReceipt keeps the printer busy MS milliseconds, a
//                                 Z report five times that (0: none)
//   clock-offset SECONDS          device clock = host clock + offset
//   clock ISO-DATE-TIME           sets the offset so that the device clock shows that moment
//   close-fails N                 the next N closeReceipt calls do not fiscalise the receipt
//   check-closed-failures N       the next N checkDocumentClosed calls return -1
//   raise METHOD                  the next call of METHOD (any case) throws DriverError once,
//                                 before the device acts
//   raise-after METHOD            the next call of METHOD acts on the device, then throws
//   fail-after METHOD             the next call acts, then returns -1 as if the link dropped
//   die METHOD                    the process dies at the next call, before the device acts
//   die-after METHOD              the process dies right after the device acted
//   user-password TEXT            the password the device accepts (30 when made)
//   clear-faults                  drops every pending fault (value ignored)
//   clear-tape                    empties the paper tape (value ignored)
// False with a reason for an unknown key, a bad value or a missing device.
bool setState(const QString& registrarsDir, const QString& ip, int port, const QString& key,
              const QString& value, QString* error);

} // namespace atol_emu
