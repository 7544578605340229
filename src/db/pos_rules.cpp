/*
 * Turns a registrar's numeric codes into display names and checks a PosRecord before it is stored:
 * checkPosRecord returns the errors that block storing it, and posRecordWarnings returns problems
 * that still allow it. sharedDevice compares two records by fiscal storage, then serial port, then
 * network address; sharedDeviceWarnings reports each matching pair, and deviceGroups merges
 * matching records into groups named by their lowest number. Every function works only on the
 * records it is given.
 */
#include "db/pos_rules.h"

#include <QRegularExpression>
#include <algorithm>

namespace {

constexpr int kMaxWidth = 255;
constexpr int kNameLength = 100;
constexpr int kOrgLength = 255;
constexpr int kIpLength = 15; // "###.###.###.###"

bool dottedIpv4(const QString& text) {
    static const QRegularExpression kDotted(
        QStringLiteral(R"(^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$)"));
    const QRegularExpressionMatch m = kDotted.match(text);
    if (!m.hasMatch()) {
        return false;
    }
    for (int i = 1; i <= 4; ++i) {
        if (m.captured(i).toInt() > 255) {
            return false;
        }
    }
    return true;
}

} // namespace

// An unknown code such as 7 comes back as "7", so a record with a bad code still shows something
// in the list.
QString posMakeName(int typePos) {
    switch (typePos) {
    case 1:
        return QStringLiteral("ШТРИХ-М");
    case 2:
        return QStringLiteral("АТОЛ");
    default:
        return QString::number(typePos);
    }
}

QString posConnectionName(int typeConnect) {
    switch (typeConnect) {
    case 1:
        return QStringLiteral("COM / VCOM");
    case 2:
        return QStringLiteral("USB");
    case 3:
        return QStringLiteral("TCP/IP");
    default:
        return QString::number(typeConnect);
    }
}

// Index i gives the i-th rate, so index 2 gives "9600". The bound check keeps any other index from
// reading past the ten entries and returns empty text, which checkPosRecord treats as an invalid
// speed.
QString posBaudRateText(int index) {
    static const char* const kRates[] = {"2400",  "4800",   "9600",   "19200",  "38400",
                                         "57600", "115200", "230400", "460800", "921600"};
    if (index < 0 || index > kMaxBaudRateIndex) {
        return {};
    }
    return QString::fromLatin1(kRates[index]);
}

// Collects every failed rule rather than stopping at the first, so all problems show at once. Port
// and speed are checked only for a COM connection.
QStringList checkPosRecord(const PosRecord& pos) {
    QStringList errors;
    if (pos.num < 1) {
        errors << QStringLiteral("номер кассы - целое число от 1");
    }
    if (pos.type_pos != 1 && pos.type_pos != 2) {
        errors << QStringLiteral("производитель: shtrih (ШТРИХ-М) или atol (АТОЛ)");
    }
    if (pos.type_connect < 1 || pos.type_connect > 3) {
        errors << QStringLiteral("тип подключения: com, usb или tcp");
    }
    if (pos.type_connect == 1 && (pos.COM_port < 1 || pos.COM_port > kMaxComPort)) {
        errors << QStringLiteral("COM-порт: от 1 до %1 (COM1 … COM%1)").arg(kMaxComPort);
    }
    if (pos.type_connect == 1 && posBaudRateText(pos.COM_BAUDRATE).isEmpty()) {
        errors
            << QStringLiteral("индекс скорости: от 0 (2400) до %1 (921600)").arg(kMaxBaudRateIndex);
    }
    // A TCP/IP record needs a non-blank address. Any other non-empty address is still validated,
    // so an address left on a COM record, or one made only of spaces, is reported as malformed.
    if (pos.type_connect == 3 && pos.IPADDRESS.trimmed().isEmpty()) {
        errors << QStringLiteral("для подключения TCP/IP нужен адрес (--ip)");
    } else if (!pos.IPADDRESS.isEmpty() &&
               (pos.IPADDRESS.size() > kIpLength || !dottedIpv4(pos.IPADDRESS))) {
        errors << QStringLiteral("адрес TCP/IP - четыре числа от 0 до 255 через точку, а не \"%1\"")
                      .arg(pos.IPADDRESS);
    }
    // Zero passes, for the registrar's default port.
    if (pos.IPPORT < 0 || pos.IPPORT > 65535) {
        errors << QStringLiteral("порт TCP/IP: от 1 до 65535 (0: порт кассы по умолчанию)");
    }
    if (pos.width_check < 0 || pos.width_check > kMaxWidth) {
        errors << QStringLiteral("ширина чека: от 0 (по умолчанию) до %1 символов").arg(kMaxWidth);
    }
    if (pos.NaimLogical.size() > kNameLength) {
        errors << QStringLiteral("наименование устройства не длиннее %1 символов").arg(kNameLength);
    }
    if (pos.Naim_Org.size() > kOrgLength) {
        errors << QStringLiteral("наименование организации не длиннее %1 символов").arg(kOrgLength);
    }
    if (pos.password < 0) {
        errors << QStringLiteral("пароль кассы - целое число от 0 (0: пароль администратора)");
    }
    if (!pos.devicePath.isEmpty() && !pos.devicePath.startsWith(u'/')) {
        errors << QStringLiteral("файл устройства порта - полный путь (/dev/ttyUSB0), а не \"%1\"")
                      .arg(pos.devicePath);
    }
    if (pos.TimeOut < 0) {
        errors << QStringLiteral("тайм-аут - целое число от 0");
    }
    return errors;
}

// The two rules need different makes, so a record draws at most one warning. The warning names the
// connection through posConnectionName.
QStringList posRecordWarnings(const PosRecord& pos) {
    QStringList warnings;
    if (pos.type_pos == 1 && pos.emulated && pos.type_connect != 1) {
        warnings << QStringLiteral("эмулятор Штрих-М сервер открывает только через COM / VCOM: "
                                   "с подключением %1 чеки на нём не пробиваются")
                        .arg(posConnectionName(pos.type_connect));
    }
    if (pos.type_pos == 2 && pos.type_connect != 3) {
        warnings << QStringLiteral("кассу Атол сервер открывает только по TCP/IP: с подключением "
                                   "%1 чеки на ней не пробиваются")
                        .arg(posConnectionName(pos.type_connect));
    }
    return warnings;
}

QString sharedDevice(const PosRecord& a, const PosRecord& b) {
    if (a.FN != 0 && a.FN == b.FN) {
        return QStringLiteral("с одним ФН № ") + QString::number(a.FN);
    }
    if (a.type_pos == b.type_pos && a.type_connect == b.type_connect && a.type_connect == 1 &&
        a.COM_port == b.COM_port) {
        return QStringLiteral("с одним устройством на COM") + QString::number(a.COM_port);
    }
    if (a.type_pos == b.type_pos && a.type_connect == b.type_connect && a.type_connect == 3 &&
        !a.IPADDRESS.isEmpty() && a.IPADDRESS.trimmed() == b.IPADDRESS.trimmed() &&
        a.IPPORT == b.IPPORT) {
        return QStringLiteral("с одним устройством по адресу ") + a.IPADDRESS.trimmed() + u':' +
               QString::number(a.IPPORT);
    }
    return {};
}

// Each unordered pair is compared once (j > i), so a pair gives a single line, with the earlier
// record's number first.
QStringList sharedDeviceWarnings(const std::vector<PosRecord>& records) {
    QStringList lines;
    for (size_t i = 0; i < records.size(); ++i) {
        for (size_t j = i + 1; j < records.size(); ++j) {
            const QString what = sharedDevice(records[i], records[j]);
            if (!what.isEmpty()) {
                lines << QStringLiteral("Кассы № %1 и № %2 работают %3: их документы ждут "
                                        "проверки друг друга в ФН")
                             .arg(records[i].num)
                             .arg(records[j].num)
                             .arg(what);
            }
        }
    }
    return lines;
}

// Each record starts in a group of its own number. For each sharing pair, every member of the
// higher group is relabelled to the lower one, so a label is always the lowest number in its
// group. Example: after pair 1–2 the map is {1:1, 2:1, 3:3}; for pair 2–3, from is 3 and to is 1,
// so 3 becomes 1.
std::map<int, int> deviceGroups(const std::vector<PosRecord>& records) {
    std::map<int, int> group;
    for (const PosRecord& pos : records) {
        group[pos.num] = pos.num;
    }
    // Records come ordered by number, so a record joins the first earlier one it shares a
    // device with; chains (1 and 2 by port, 2 and 3 by storage) end in one group.
    for (size_t i = 0; i < records.size(); ++i) {
        for (size_t j = i + 1; j < records.size(); ++j) {
            if (sharedDevice(records[i], records[j]).isEmpty()) {
                continue;
            }
            const int from = group[records[j].num];
            const int to = group[records[i].num];
            if (from == to) {
                continue;
            }
            for (auto& [num, g] : group) {
                if (g == std::max(from, to)) {
                    g = std::min(from, to);
                }
            }
        }
    }
    return group;
}
