/*
 * Parses a settings file of "NAME = value" lines into a map keyed by deployment setting, and keeps
 * one problem text for each line it rejects. readDeploymentFile() only reads and reports. Nothing
 * takes effect until useDeploymentFile() installs the map as the process-wide source that
 * deploymentFileValue() reads. Each install replaces the previous map whole; maps are never
 * merged.
 */
#include "db/deployment_file.h"

#include <QFile>
#include <QFileInfo>
#include <memory>

namespace {

// Set before other threads start, read-only afterwards.
std::unique_ptr<const std::map<DeploymentKey, QString>> g_values;

// The line number is 1-based: callers pass i + 1 for the i-th element of the split text.
QString problem(const DeploymentFile& file, int line, const QString& text) {
    return QStringLiteral("Файл настроек %1, строка %2: %3").arg(file.path).arg(line).arg(text);
}

} // namespace

QString deploymentFilePath() {
    // An empty but set variable still wins; readDeploymentFile then takes the empty path as no
    // file.
    if (qEnvironmentVariableIsSet("TAMBLO_CHECK_SETTINGS_FILE")) {
        return qEnvironmentVariable("TAMBLO_CHECK_SETTINGS_FILE");
    }
    return QStringLiteral(TAMBLO_SERVICE_SETTINGS_FILE);
}

DeploymentFile readDeploymentFile(const QString& path) {
    DeploymentFile file;
    file.path = path;
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        return file;
    }
    file.present = true;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        file.problems << QStringLiteral("Не удалось прочитать файл настроек %1 - %2")
                             .arg(path, f.errorString());
        return file;
    }
    // Each line is trimmed below, which also drops a stray carriage return, so CRLF files parse
    // the same as LF ones.
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.isEmpty() || line.startsWith(u'#') || line.startsWith(u';')) {
            continue;
        }
        // Only the first '=' splits, so "A = b=c" gives name "A" and value "b=c".
        const qsizetype equals = line.indexOf(u'=');
        if (equals < 0) {
            file.problems << problem(file, i + 1, QStringLiteral("нет знака = (ИМЯ = значение)"));
            continue;
        }
        const QString name = line.left(equals).trimmed();
        QString value = line.mid(equals + 1).trimmed();
        // Only one enclosing pair of quotes is removed; a lone `"` (size 1) is kept as the value.
        if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"')) {
            value = value.mid(1, value.size() - 2);
        }
        const std::optional<DeploymentKey> key = deploymentKeyNamed(name);
        if (!key) {
            file.problems << problem(file, i + 1, QStringLiteral("нет такой настройки - ") + name);
            continue;
        }
        if (deploymentSetting(*key).secret) {
            const QString canonical = QString::fromLatin1(deploymentSetting(*key).name);
            file.problems << problem(
                file, i + 1,
                canonical +
                    QStringLiteral(" - секрет, из файла не берётся; сохраните его "
                                   "командой tamblo-checkd secrets set ") +
                    canonical);
            continue;
        }
        // A name given twice keeps its later value.
        file.values[*key] = value;
    }
    return file;
}

void useDeploymentFile(const DeploymentFile& file) {
    // An empty map installs nullptr, so an empty file ends any previous one and every key reads as
    // unset.
    g_values = file.values.empty()
                   ? nullptr
                   : std::make_unique<const std::map<DeploymentKey, QString>>(file.values);
}

// The pointer refers into the installed map and stays valid only until the next
// useDeploymentFile().
const QString* deploymentFileValue(DeploymentKey key) {
    if (!g_values) {
        return nullptr;
    }
    const auto it = g_values->find(key);
    return it == g_values->end() ? nullptr : &it->second;
}
