/*
 * Describes each editable settings field as a name, a label, a kind and a member pointer into
 * SettingsRecord, so code that lists, shows or changes settings can treat all fields alike. The
 * table is built once and handed out as a span or found by name. settingsFieldValue and
 * settingsFieldDisplay read through the member pointer, while setSettingsField checks the text by
 * the field's kind before writing it. checkSettingsRecord covers a rule that spans two fields.
 */
#include "db/settings_fields.h"

#include "common/number_format.h"

#include <QDir>
#include <QFileInfo>
#include <array>
#include <limits>
#include <optional>

namespace {

using Kind = SettingsFieldKind;
using R = SettingsRecord;

// 2147483 seconds is 2147483000 milliseconds, below 2147483647; one second more, 2147484000, is
// not.
constexpr int kMaxIntervalSeconds = 2147483; // its milliseconds still fit a signed 32-bit int
constexpr int kFolderLength = 255;

// Each builder fills exactly one of the three member pointers and leaves the others null.
// settingsFieldValue and settingsFieldDisplay tell fields apart by which one is set.
SettingsField text(const char* name, const char* label, Kind kind, int maxLength,
                   QString R::*member) {
    return {name, label, kind, maxLength, member, nullptr, nullptr};
}
SettingsField number(const char* name, const char* label, Kind kind, int R::*member) {
    return {name, label, kind, 0, nullptr, member, nullptr};
}
SettingsField flag(const char* name, const char* label, bool R::*member) {
    return {name, label, Kind::Boolean, 0, nullptr, nullptr, member};
}

// Built on the first call as a function-local static. Pointers from findSettingsField point into
// it and stay valid for the life of the process.
const std::array<SettingsField, 19>& fields() {
    static const std::array<SettingsField, 19> kFields{
        text("Naim_Prof", "Наименование профиля", Kind::Text, 20, &R::Naim_Prof),
        text("CatIN", "Путь к файлам входящих чеков", Kind::Folder, kFolderLength, &R::CatIN),
        text("CatOutArh", "Путь к файлам архивных чеков", Kind::Folder, kFolderLength,
             &R::CatOutArh),
        number("Interval", "Интервал опроса файлов чеков в сек.", Kind::Interval, &R::Interval),
        text("CatOut", "Путь к файлам результатов пробития чеков", Kind::Folder, kFolderLength,
             &R::CatOut),
        flag("SyncDateTime", "Автоматическая синхронизация даты и времени на ККМ",
             &R::SyncDateTime),
        text("Num_dog_cloud", "Номер договора облака", Kind::Text, 9, &R::Num_dog_cloud),
        text("password_cloud", "Пароль облака", Kind::Secret, 10, &R::password_cloud),
        number("interval_cloud", "Не используется", Kind::Count, &R::interval_cloud),
        flag("active_cloud", "Обмен с облаком", &R::active_cloud),
        number("themes", "Тема оформления (0 системная, 1 светлая, 2 тёмная)", Kind::Theme,
               &R::themes),
        text("CatZ", "Путь выгрузки отчётов", Kind::Folder, kFolderLength, &R::CatZ),
        flag("UpLoadZ", "Выгружать отчёты при закрытии смены", &R::UpLoadZ),
        number("webPort", "Веб сервер: порт", Kind::Port, &R::webPort),
        flag("webActiv", "Веб сервер: активность", &R::webActiv),
        number("webPosPort", "Сервер мобильных касс: порт", Kind::Port, &R::webPosPort),
        flag("webPosActiv", "Сервер мобильных касс: активность", &R::webPosActiv),
        text("CatWeb", "Путь выгрузки пробитых веб-чеков", Kind::Folder, kFolderLength, &R::CatWeb),
        text("CatMobile", "Путь выгрузки чеков Тамбл.Кассир", Kind::Folder, kFolderLength,
             &R::CatMobile),
    };
    return kFields;
}

std::optional<bool> parseBoolean(const QString& text) {
    // Compared after trimming and lowering, so " YES " and "Да" are accepted. Anything else is
    // nullopt, not false.
    const QString t = text.trimmed().toLower();
    static const QStringList kTrue{"1", "true", "yes", "on", "да"};
    static const QStringList kFalse{"0", "false", "no", "off", "нет"};
    if (kTrue.contains(t)) {
        return true;
    }
    if (kFalse.contains(t)) {
        return false;
    }
    return std::nullopt;
}

QString quoted(const QString& text) {
    // Quotes make an empty or blank entry visible in an error message.
    return u'"' + text + u'"';
}

// A folder that exists or could be created and can be written, in its stored form; or the
// reason why not in *error.
QString checkFolder(const QString& text, QString* error) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        *error = QStringLiteral("папка не указана");
        return {};
    }
    // A relative path is taken from the current directory and cleaned: with /srv current,
    // "out/../in" becomes /srv/in, stored as "/srv/in/" on Linux.
    const QString path = QDir::cleanPath(QDir::current().absoluteFilePath(trimmed));
    const QFileInfo info(path);
    if (info.exists() && !info.isDir()) {
        *error = path + QStringLiteral(" - не папка");
        return {};
    }
    // Checking creates a missing folder, so a value later refused for its length still leaves the
    // new folder behind.
    if (!info.exists() && !QDir().mkpath(path)) {
        *error = QStringLiteral("не удаётся создать папку ") + path;
        return {};
    }
    if (!QFileInfo(path).isWritable()) {
        *error = QStringLiteral("нет доступа на запись в папку ") + path;
        return {};
    }
    // The trailing separator is part of the stored form and counts toward the field's length
    // limit.
    return QDir::toNativeSeparators(path + u'/');
}

} // namespace

std::span<const SettingsField> settingsFields() {
    return fields();
}

const SettingsField* findSettingsField(const QString& name) {
    for (const SettingsField& field : fields()) {
        // Names match regardless of case, so "catin" finds CatIN; a name not in the table gives
        // nullptr.
        if (name.compare(QLatin1String(field.name), Qt::CaseInsensitive) == 0) {
            return &field;
        }
    }
    return nullptr;
}

QVariant settingsFieldValue(const SettingsRecord& record, const SettingsField& field) {
    // Only one pointer is set per field, so the first non-null one decides the variant's type:
    // QString, int or bool.
    if (field.text) {
        return record.*field.text;
    }
    if (field.number) {
        return record.*field.number;
    }
    return record.*field.flag;
}

QString settingsFieldDisplay(const SettingsRecord& record, const SettingsField& field) {
    // Checked first because a secret also has a text pointer. An empty secret shows empty, so one
    // can still see that none is set.
    if (field.kind == Kind::Secret) {
        return (record.*field.text).isEmpty() ? QString() : QStringLiteral("********");
    }
    if (field.flag) {
        return (record.*field.flag) ? QStringLiteral("1") : QStringLiteral("0");
    }
    if (field.number) {
        return QString::number(record.*field.number);
    }
    return record.*field.text;
}

// Returns an empty string when the value was written; otherwise it returns "name: reason" and
// leaves the record unchanged. The text is checked by the field's kind, not by which pointer it
// has.
QString setSettingsField(SettingsRecord& record, const SettingsField& field, const QString& text) {
    const QString name = QLatin1String(field.name);
    auto refuse = [&](const QString& why) { return name + QStringLiteral(": ") + why; };
    auto wholeIn = [&](int low, int high) -> std::optional<int> {
        const std::optional<int> n = fmt::parseInt(text);
        if (!n || *n < low || *n > high) {
            return std::nullopt;
        }
        return n;
    };

    switch (field.kind) {
    case Kind::Text:
    case Kind::Secret:
        // Length is counted in QString's UTF-16 units. A secret is stored here as typed; this
        // function does no enciphering.
        if (text.size() > field.maxLength) {
            return refuse(QStringLiteral("не длиннее %1 символов").arg(field.maxLength));
        }
        record.*field.text = text;
        return {};
    case Kind::Folder: {
        QString why;
        const QString folder = checkFolder(text, &why);
        if (folder.isEmpty()) {
            return refuse(why);
        }
        if (folder.size() > field.maxLength) {
            return refuse(QStringLiteral("путь не длиннее %1 символов").arg(field.maxLength));
        }
        record.*field.text = folder;
        return {};
    }
    case Kind::Interval: {
        const auto n = wholeIn(0, kMaxIntervalSeconds);
        if (!n) {
            return refuse(QStringLiteral("нужно целое число секунд от 0 до %1, а не %2")
                              .arg(kMaxIntervalSeconds)
                              .arg(quoted(text)));
        }
        record.*field.number = *n;
        return {};
    }
    case Kind::Count: {
        // In the table only interval_cloud has this kind; any whole number from 0 to the largest
        // int is accepted.
        const auto n = wholeIn(0, std::numeric_limits<int>::max());
        if (!n) {
            return refuse(QStringLiteral("нужно целое число от 0, а не %1").arg(quoted(text)));
        }
        record.*field.number = *n;
        return {};
    }
    case Kind::Port: {
        const auto n = wholeIn(1, 65535);
        if (!n) {
            return refuse(
                QStringLiteral("нужен номер порта от 1 до 65535, а не %1").arg(quoted(text)));
        }
        record.*field.number = *n;
        return {};
    }
    case Kind::Theme: {
        const auto n = wholeIn(0, 2);
        if (!n) {
            return refuse(QStringLiteral("нужно 0 (системная), 1 (светлая) или 2 (тёмная), а не %1")
                              .arg(quoted(text)));
        }
        record.*field.number = *n;
        return {};
    }
    case Kind::Boolean: {
        const std::optional<bool> b = parseBoolean(text);
        if (!b) {
            return refuse(QStringLiteral("нужно 1 или 0 (да или нет), а не %1").arg(quoted(text)));
        }
        record.*field.flag = *b;
        return {};
    }
    }
    // Reached only for a kind the switch has no case for; nothing is written.
    return refuse(QStringLiteral("поле нельзя изменить"));
}

QString checkSettingsRecord(const SettingsRecord& record) {
    // Compared whether or not either server is active, so equal ports are refused even with both
    // servers off.
    if (record.webPort == record.webPosPort) {
        return QStringLiteral("webPort, webPosPort: у веб-сервера и сервера мобильных касс должны "
                              "быть разные порты (%1)")
            .arg(record.webPort);
    }
    return {};
}
