#pragma once

#include "fiscal/server_context.h"

#include <QDate>
#include <QJsonObject>
#include <QString>

// "registrar probe N" and the device list's "Проверить связь": who the Shtrih-M registrar of a
// record is, asked without changing anything on it (no shift opened, nothing printed or
// cancelled). Work thread only: it makes the registrar current on the shared driver object and
// disconnects it afterwards.
struct ShtrihProbe {
    bool reached = false;
    QString error; // why not
    bool emulated = false;
    QString where; // "/dev/ttyUSB0, 115200", "192.168.0.5:7778", "COM1 (эмулятор)"
    QString model; // the device's own name of its model
    QString serialNumber;
    QString storageSerial;
    QDate storageExpiry;
    int mode = -1;
    QString modeText;
    bool shiftOpen = false;
    int shiftNumber = 0;

    QJsonObject toJson() const;
    static ShtrihProbe fromJson(const QJsonObject& json);
    // Lines for the operator, starting with "Касса № N …".
    QString text(int num, const QString& name) const;
};

ShtrihProbe probeShtrihRegistrar(ServerContext& ctx, int num);
