#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// "registrar detect" and the device list's "Найти кассы": which serial devices of this machine
// have a Shtrih-M registrar behind them, and at what speed. Each port is tried at each speed
// with ENQ and, when something answers, the short status; a port another program holds is
// left alone (the port is opened exclusively, and refused when held). Any thread, but the
// caller must keep its own sessions off the ports meanwhile (the server runs it as a job of
// its work thread).
struct DetectedPort {
    QString path;
    bool found = false;
    int baudIndex = -1;
    QString model;        // the device's own name of its model, when it says
    QString serialNumber; // when the administrator's password opens the full status
    QString note; // why nothing was found ("занят другой программой", …)

    QJsonObject toJson() const;
    static DetectedPort fromJson(const QJsonObject& json);
};

// The serial devices of this machine: /dev/ttyS*, /dev/ttyUSB*, /dev/ttyACM*, in that order.
QStringList serialDeviceFiles();

// Tries every port of `paths`; adminPassword opens the full status (serial number). `progress`
// gets a line per port tried.
QList<DetectedPort>
detectShtrihRegistrars(const QStringList& paths, int adminPassword,
                       const std::function<void(const QString&)>& progress = {});

// The operator's report of a search: a line per port, and for each registrar found the
// "registrar add" line that adds it, numbered from firstFreeNum.
QString detectReport(const QList<DetectedPort>& ports, int firstFreeNum);

// The speed indices in the order they are tried: the common speeds of these registrars first.
QList<int> detectionBaudOrder();
