#pragma once

#include "fiscal/emulator/device_cache.h"
#include "fiscal/emulator/shtrih_device.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// The emulated Shtrih-M devices under a registrars folder: per logical device a state file
// "shtrih-<ld>.json", its fiscal storage's archive "shtrih-<ld>.archive" and a paper tape
// "shtrih-<ld>.tape" (UTF-8 lines). The server and the tamblo-registrar tool both work on
// these files, through the process's copy in memory (emu_store::DeviceCache).
namespace shtrih_emu {

struct ShtrihDeviceInfo {
    int ld = 0;
    QString name;
    int comPort = 0;
};

class ShtrihStore {
public:
    explicit ShtrihStore(QString dir);

    // Creates the folder when missing and checks that files can be written in it.
    static bool prepare(const QString& dir, QString* error);
    static QString defaultName(int ld);

    const QString& dir() const { return m_dir; }
    QString statePath(int ld) const;
    QString archivePath(int ld) const;
    QString tapePath(int ld) const;

    // Devices ordered by logical number.
    QList<ShtrihDeviceInfo> devices() const;
    std::optional<ShtrihDeviceInfo> deviceOnPort(int comPort) const;
    std::optional<ShtrihDeviceInfo> device(int ld) const;

    std::optional<ShtrihDevice> load(int ld, QString* error = nullptr) const;

    enum class Outcome { Done, NoDevice, Failed };
    // Runs `change` on the device under its lock; saves the state when `change` returns true
    // and the device changed, and appends the lines it added to `tape` to the paper tape,
    // wrapped at the paper width. All or nothing: when the tape cannot be written the state is
    // not saved (Failed), so a document is never fiscalised without being printed.
    Outcome modify(int ld, const std::function<bool(ShtrihDevice&, QStringList& tape)>& change,
                   QString* error = nullptr);

    // Adds a device; fails when its state file exists already.
    bool create(const ShtrihDevice& device, QString* error);
    // Logical device 1 on COM port 1 when the folder holds no device.
    void ensureDefault();

    QString tape(int ld) const;
    bool clearTape(int ld, QString* error);

private:
    emu_store::DevicePaths paths(int ld) const;

    QString m_dir;
};

} // namespace shtrih_emu
