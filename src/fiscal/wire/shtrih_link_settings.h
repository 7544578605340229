#pragma once

#include "db/pos_record.h"

#include <QString>
#include <optional>

// How the wire backend reaches the registrar of one record: a serial port (COM / VCOM, or USB,
// which gives a virtual serial port) or a TCP address. Any thread.
struct ShtrihLinkSettings {
    int num = 0;
    QString name; // NaimLogical
    int comPort = 0;
    bool tcp = false;
    QString path; // serial: the device file
    int baudIndex = 6;
    QString host; // TCP
    int port = 0;
    int byteTimeoutMs = 100;
    bool trace = false;

    // "/dev/ttyS0, 115200" or "192.168.0.5:7778".
    QString where() const;
};

// Shtrih-M network registrars listen here unless their table 21 says otherwise. Choice: 7778
// of the maker's setup guide; the protocol's note on port 128 names 12345 for other models.
inline constexpr int kDefaultShtrihTcpPort = 7778;

// The device file of a record: its devicePath, else /dev/ttyS<COM_port - 1> (COM / VCOM) or
// /dev/ttyACM<COM_port - 1> (USB).
QString shtrihDevicePath(const PosRecord& pos);

// The link of a Shtrih-M record that is a device (not the emulator) on a serial port, USB or
// TCP; nullopt for any other record.
std::optional<ShtrihLinkSettings> shtrihLinkOf(const PosRecord& pos);
