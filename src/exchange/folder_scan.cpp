#include "exchange/folder_scan.h"

#include "common/clock.h"
#include "common/number_format.h"
#include "exchange/check_files.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <sys/stat.h>

namespace {

enum class Entry { File, Folder, Other };

// What an entry is as it stands: a link is never followed, so a link to a file is not a file.
Entry entryOf(const QByteArray& path, unsigned char type) {
    if (type == DT_REG)
        return Entry::File;
    if (type == DT_DIR)
        return Entry::Folder;
    if (type != DT_UNKNOWN)
        return Entry::Other;
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return Entry::Folder; // gone meanwhile: nothing to list
    return S_ISREG(st.st_mode) ? Entry::File : S_ISDIR(st.st_mode) ? Entry::Folder : Entry::Other;
}

bool equalsIgnoringAsciiCase(const char* a, const char* b, qsizetype size) {
    for (qsizetype i = 0; i < size; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// The file name order of the original platform: letter case ignored.
bool nameOrder(const QString& a, const QString& b) {
    const int ignoringCase = a.compare(b, Qt::CaseInsensitive);
    return ignoringCase != 0 ? ignoringCase < 0 : a < b;
}

} // namespace

InputFolder::InputFolder(const QString& folder) {
    if (folder.isEmpty())
        return;
    const QByteArray path = QFile::encodeName(folder);
    DIR* dir = ::opendir(path.constData());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue; // hidden, and the folder's own entries
        const QByteArray name(entry->d_name);
        switch (entryOf(path + '/' + name, entry->d_type)) {
        case Entry::File:
            m_names.push_back(name);
            break;
        case Entry::Other:
            m_others.push_back(name);
            break;
        case Entry::Folder:
            break;
        }
    }
    ::closedir(dir);
}

QStringList InputFolder::files(const QString& pattern) const {
    return matching(m_names, pattern);
}

QStringList InputFolder::others(const QString& pattern) const {
    return matching(m_others, pattern);
}

QStringList InputFolder::matching(const std::vector<QByteArray>& names, const QString& pattern) {
    QStringList result;
    const qsizetype star = pattern.indexOf(u'*');
    const bool simple = star >= 0 && pattern.indexOf(u'*', star + 1) < 0 &&
                        !pattern.contains(u'?') && !pattern.contains(u'[') &&
                        QStringView(pattern).toLatin1() == pattern.toUtf8();
    if (simple) {
        // "prefix*suffix", the shape of every kind: matched on the stored bytes, so the names
        // of other files are never decoded.
        const QByteArray prefix = pattern.left(star).toLatin1();
        const QByteArray suffix = pattern.mid(star + 1).toLatin1();
        for (const QByteArray& name : names) {
            if (name.size() >= prefix.size() + suffix.size() &&
                equalsIgnoringAsciiCase(name.constData(), prefix.constData(), prefix.size()) &&
                equalsIgnoringAsciiCase(name.constData() + name.size() - suffix.size(),
                                        suffix.constData(), suffix.size()))
                result.append(QFile::decodeName(name));
        }
    } else {
        const QRegularExpression match(QRegularExpression::wildcardToRegularExpression(pattern),
                                       QRegularExpression::CaseInsensitiveOption);
        for (const QByteArray& name : names) {
            const QString decoded = QFile::decodeName(name);
            if (match.match(decoded).hasMatch())
                result.append(decoded);
        }
    }
    std::sort(result.begin(), result.end(), nameOrder);
    return result;
}

QStringList listInputFiles(const QString& folder, const QString& pattern) {
    return InputFolder(folder).files(pattern);
}

namespace {

// Links, devices and the like under an input file's name are never read: a sender could point
// one at a file it may not read itself, or at a device that never ends. Each is named once
// while it stays, not on every tick.
void refuseOtherEntries(ServerContext& ctx, const InputFolder& folder) {
    QSet<QString> refused;
    for (const char* pattern : {"ch_*.txt", "rep_*.txt", "crr_*.txt", "order_*.txt"}) {
        for (const QString& name : folder.others(QString::fromLatin1(pattern))) {
            if (!ctx.refusedInputs.contains(name)) {
                ctx.logLine(notRegularInputLine(name));
            }
            refused.insert(name);
        }
    }
    ctx.refusedInputs = std::move(refused);
}

} // namespace

QString notRegularInputLine(const QString& name) {
    return "Файл - " + name + " не обычный файл (ссылка или устройство): не читаем, оставляем " +
           "в папке";
}

void Scan_folder(ServerContext& ctx, const ScanHandlers& handlers) {
    const SettingsRecord settings = ctx.settings();
    // Read once; each kind is taken from it when its turn comes, as if listed then: a file of
    // a later kind that arrives meanwhile waits for the next tick.
    const InputFolder folder(settings.CatIN);
    refuseOtherEntries(ctx, folder);

    QStringList ListCheckFiles = folder.files("ch_*.txt");
    if (ctx.lanes) {
        // Files a lane still has are not news.
        ListCheckFiles.removeIf(
            [&ctx](const QString& name) { return ctx.lanes->inHand(checkFileItem(name)); });
    }
    if (!ListCheckFiles.isEmpty()) {
        ctx.logLine(" ");
        ctx.logLine(fmt::formatDateTime(nowLocal()));
        ctx.logLine("Есть файлы с чеками.Считываем данные");
        Run_check_files(ctx, ListCheckFiles);
    }

    // Reports, corrections and orders reach any registrar from this thread, after the receipts
    // handed to the registrars' lanes above: the lanes finish those and rest meanwhile.
    std::unique_ptr<RegistrarLanes::Hold> hold;
    const auto holdLanes = [&ctx, &hold] {
        if (!hold) {
            hold = ctx.holdLanes(true);
        }
    };
    const QStringList ListReportFiles = folder.files("rep_*.txt");
    if (!ListReportFiles.isEmpty()) {
        holdLanes();
        ctx.logLine("Есть файлы для выполнения отчётов.Считываем данные");
        if (handlers.reports) {
            handlers.reports(ctx, ListReportFiles);
        }
    }

    const QStringList ListCrrFiles = folder.files("crr_*.txt");
    if (!ListCrrFiles.isEmpty()) {
        holdLanes();
        ctx.logLine("Есть файлы с чеками коррекции.Считываем данные");
        if (handlers.corrections) {
            handlers.corrections(ctx, ListCrrFiles);
        }
    }

    if (!ctx.settings().active_cloud) {
        return;
    }
    const QStringList ListOrder = folder.files("order_*.txt");
    if (!ListOrder.isEmpty()) {
        holdLanes();
        ctx.logLine("Есть файлы с заказами.Считываем данные");
        if (handlers.orders) {
            handlers.orders(ctx, ListOrder);
        }
    }
}
