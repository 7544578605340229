#pragma once

#include "fiscal/emulator/atol_device_state.h"

#include <QList>
#include <QString>
#include <functional>

// Where the emulated ATOL registrars live: per device in the registrars folder a state file
// "atol-<ip>-<port>.json", its fiscal storage's archive "atol-<ip>-<port>.archive" and a paper
// tape "atol-<ip>-<port>.tape" (UTF-8). The server and the tamblo-registrar tool change the
// same files, through the process's copy in memory (emu_store::DeviceCache); a state file of
// the earlier layout, with the archive inside, is read, and its archive moves into a file of
// its own at the device's next change.
namespace atol_emu {

struct DeviceAddress {
    QString ip;
    int port = 0;
};

// The address in canonical form ("192.168.001.010" becomes "192.168.1.10"); empty when the
// text is not an IPv4 address.
QString canonicalIp(const QString& text);
bool validPort(int port);

QString stateFilePath(const QString& registrarsDir, const QString& ip, int port);
QString tapeFilePath(const QString& registrarsDir, const QString& ip, int port);
bool deviceExists(const QString& registrarsDir, const QString& ip, int port);
// Every device in the folder, ordered by address and port.
QList<DeviceAddress> deviceAddresses(const QString& registrarsDir);

enum class Access { Done, NoDevice, Failed };

// Runs `step` on the device's state under its lock. The step may append to `tape`, which goes
// onto the paper tape in the same locked section; the state is saved when the step changed it.
// NoDevice when there is no state file; Failed (reason in *error) when the files cannot be
// read or written.
Access withDevice(const QString& registrarsDir, const QString& ip, int port,
                  const std::function<void(AtolDeviceState& state, QString& tape)>& step,
                  QString* error);

// The device's state as stored, without changing it.
std::optional<AtolDeviceState> loadDevice(const QString& registrarsDir, const QString& ip, int port,
                                          QString* error);

// Adds a device; false with a reason when its state file exists already or cannot be written.
bool createDevice(const QString& registrarsDir, const AtolDeviceState& state, QString* error);

} // namespace atol_emu
