#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// What the tamblo-registrar tool does to the emulated Shtrih-M devices: list and add logical
// devices, show a device's state, print its paper tape, change its state and inject faults.
// Safe to use while the server runs: every change is a locked load-modify-save of the device's
// state file, and the server re-reads that file on each call.
namespace shtrih_emu {

// Each element: {"ld": int, "name": text, "comPort": int}, ordered by ld.
QJsonArray listDevices(const QString& registrarsDir);

// Adds logical device `ld` with a fresh state (shift closed, default tables). Fails when the
// number is taken, the number or port is not positive, another device uses the port, or the
// folder cannot be written.
bool addDevice(const QString& registrarsDir, int ld, const QString& name, int comPort,
               QString* error);

// Creates logical device 1 on COM port 1 when the folder holds no Shtrih-M device.
void ensureDefaultDevice(const QString& registrarsDir);

// The device's state, nullopt when there is no such device. Members: ld, name, comPort, mode,
// subMode, deviceTimeMs (set device-time), busyUntil (host time in ms since the epoch the
// print of the last close ends), printing (it goes on), modeDescription,
// shiftNumber (current or last shift), lastClosedShift, shiftOpen, shiftOpenedAt (ISO, empty when
// closed), receiptNumber (last receipt of the shift), documentNumber (the fiscal storage's last
// document), fiscalStorage (its serial number), fiscalDocuments (the storage's archive: [{number,
// kind, dateTime, operationType, total (text money), fiscalSign}]), deviceTime (ISO), clockOffset
// (seconds), cashInDrawer (text money), cashRegisters and operationRegisters (objects "number" ->
// value, non-zero ones only), openDocument (null or the receipt being built), paper ("in", "out",
// "active-out", "waiting-continue"), charWidth, printWidth, tables ({"2": [{row, password, name}],
// "17": …, "18": …, "6": …}), faults ({nextCloseResult, raise: [method names], atCall: [{method,
// when, effect}]}).
std::optional<QJsonObject> status(const QString& registrarsDir, int ld);

// The device's paper tape as UTF-8 text (empty when nothing was printed or no such device).
QString tapeText(const QString& registrarsDir, int ld);

// Changes one piece of state or queues a fault. Keys and values:
//   mode N, submode N           ECRMode / ECRAdvancedMode as they are
//   paper in|out|active-out     paper present; passive paper out (sub-mode 1); paper ran out
//                               while printing (sub-mode 2; loading paper leads to sub-mode 3)
//   next-close-result N         the next FNCloseCheckEx/CloseCheckEx returns N (0 clears it)
//   close-signs-total MONEY     the next receipt closed is signed in the fiscal storage with
//                               that total instead of its own
//   device-time MS              each fiscal close (receipt, correction) keeps the printer
//                               busy MS milliseconds, a Z report five times that (0: none)
//   clock-offset SECONDS        device clock = host clock + offset
//   clock ISO-DATE-TIME         sets the offset so that the device clock shows that moment now
//   raise METHOD                the next call of METHOD (any case) throws DriverError once,
//                               before the device acts
//   raise-after METHOD          the next call of METHOD acts, then throws (the link dropped
//                               after the device did its work)
//   fail-after METHOD           the next call of METHOD acts, then returns -1 (no connection)
//   die METHOD, die-after METHOD
//                               the process that makes the next call of METHOD is killed
//                               (SIGKILL) before the device acts / after it acted
//   nak, drop-answer, bad-lrc, split-answer, delay-answer, busy, stray-ff, cut-after,
//   drop-ack METHOD
//                               faults at the byte level of a device served on a line, at the
//                               next command of METHOD (shtrih_wire_device.h)
//   z-report                    the shift is closed at the device itself (value ignored)
//   char-width N, print-width N font metrics of FontType 1 (CharWidth 0 is allowed)
//   table T.R.F=VALUE           a device table field, e.g. "2.1.2=Иванов" or "17.1.7=1"
//   shift-opened-at ISO         when the open shift began (to age it past 24 hours)
//   serial TEXT, inn TEXT       device serial number and INN (table 18 fields 1 and 2)
//   name TEXT, com-port N       logical device name and port
//   cash-in-drawer MONEY        register 241, decimal comma
//   clear-faults                drops every pending fault (value ignored)
//   clear-tape                  empties the paper tape (value ignored)
// False with a reason for an unknown key, a bad value or a missing device.
bool setState(const QString& registrarsDir, int ld, const QString& key, const QString& value,
              QString* error);

} // namespace shtrih_emu
