#pragma once

#include "db/pos_record.h"

#include <QString>
#include <QStringList>
#include <map>

// The fixed choice lists of the device list (make, connection, COM port, speed) and the rules
// a registrar record meets before it is stored. Every editor of registrar records (the device
// list, the command line) uses these, so the rules are one.

// "ШТРИХ-М", "АТОЛ"; another value as its number.
QString posMakeName(int typePos);
// "COM / VCOM", "USB", "TCP/IP"; another value as its number.
QString posConnectionName(int typeConnect);
// The speed of speed index 0 to 9 ("2400" … "921600"); empty for another index.
QString posBaudRateText(int index);

inline constexpr int kMaxComPort = 9;
inline constexpr int kMaxBaudRateIndex = 9;
inline constexpr int kDefaultAtolPort = 5555; // ATOL network registrars listen here by default

// What keeps the record from being stored, one line each; empty when it may be stored.
QStringList checkPosRecord(const PosRecord& pos);
// What the server cannot do with a record that may be stored (a make opened over a connection
// that its connection step does not handle); empty when nothing.
QStringList posRecordWarnings(const PosRecord& pos);
// Records that reach one device: the same fiscal storage, or the same serial port or network
// address of a make. Their documents share one fiscal storage and wait for each other. One line
// per pair ("Кассы № 1 и № 2 ..."); empty when every record has a device of its own.
QStringList sharedDeviceWarnings(const std::vector<PosRecord>& records);
// What a and b share ("с одним ФН № …", "с одним устройством на COM…", "… по адресу …");
// empty when each has a device of its own.
QString sharedDevice(const PosRecord& a, const PosRecord& b);
// The device each record reaches, named by the lowest record number among the records that
// reach it (directly or through another): record number -> that number.
std::map<int, int> deviceGroups(const std::vector<PosRecord>& records);
