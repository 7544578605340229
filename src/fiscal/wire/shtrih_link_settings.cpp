/*
 * Turns a stored record into the settings the wire backend uses to reach a Shtrih-M device, or
 * into nothing when the record is not such a device. shtrihLinkOf fills the struct and takes the
 * device path from shtrihDevicePath. When the record leaves a field unset, it uses a default: port
 * 7778 for TCP, 100 ms for the byte time-out. A set time-out is clamped, so 20 becomes 50 and 9000
 * becomes 5000. where() renders the result for messages.
 */
#include "fiscal/wire/shtrih_link_settings.h"

#include "fiscal/wire/shtrih_transport.h"

namespace {

constexpr int kMinByteTimeoutMs = 50;
constexpr int kMaxByteTimeoutMs = 5000;
constexpr int kDefaultByteTimeoutMs = 100;

} // namespace

QString ShtrihLinkSettings::where() const {
    if (tcp) {
        return QStringLiteral("%1:%2").arg(host).arg(port);
    }
    // The serial form shows the rate, not the stored index; an index outside the table, such as
    // 12, shows as 0.
    return QStringLiteral("%1, %2").arg(path).arg(baudRateOfIndex(baudIndex));
}

QString shtrihDevicePath(const PosRecord& pos) {
    // A non-blank devicePath wins over anything derived from the port number.
    if (!pos.devicePath.trimmed().isEmpty()) {
        return pos.devicePath.trimmed();
    }
    if (pos.type_connect == 2) {
        // For connection type 2, COM_port 1 gives /dev/ttyACM0.
        return QStringLiteral("/dev/ttyACM%1").arg(pos.COM_port - 1);
    }
    return serialPathOfComPort(pos.COM_port);
}

std::optional<ShtrihLinkSettings> shtrihLinkOf(const PosRecord& pos) {
    // Only an unemulated record with type_pos 1 and connection type 1, 2 or 3 gets a link; type 3
    // is TCP and the other two are serial.
    if (pos.type_pos != 1 || pos.emulated || pos.type_connect < 1 || pos.type_connect > 3) {
        return std::nullopt;
    }
    ShtrihLinkSettings link;
    link.num = pos.num;
    link.name = pos.NaimLogical;
    link.comPort = pos.COM_port;
    link.tcp = pos.type_connect == 3;
    link.path = shtrihDevicePath(pos);
    link.baudIndex = pos.COM_BAUDRATE;
    link.host = pos.IPADDRESS.trimmed();
    // A port of 0 or below counts as unset.
    link.port = pos.IPPORT > 0 ? pos.IPPORT : kDefaultShtrihTcpPort;
    // Choice: the record's TimeOut is the byte time-out in milliseconds, within sane bounds.
    link.byteTimeoutMs = pos.TimeOut > 0
                             ? std::clamp(pos.TimeOut, kMinByteTimeoutMs, kMaxByteTimeoutMs)
                             : kDefaultByteTimeoutMs;
    link.trace = pos.trace;
    return link;
}
