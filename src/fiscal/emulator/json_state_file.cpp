/*
 * Keeps one JSON object in a state file shared between processes. Each public call first tries the
 * file lock "<path>.lock" and fails without it, then reads the object and replaces the file
 * atomically through QSaveFile, so a reader never sees a half-written state. updateWithTape also
 * prints to a paper tape: it appends the text before writing the state. When either write fails,
 * it cuts the tape back to its old size.
 */
#include "fiscal/emulator/json_state_file.h"

#include "common/file_lock.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QSaveFile>

namespace {

// Long enough for the other process to finish one call, short enough that a stuck holder
// shows up as an error rather than a hang.
constexpr int kLockTimeoutMs = 10000;

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// The state file's lock, "<path>.lock".
class StateLock {
public:
    explicit StateLock(const QString& path)
        : m_lock(path + QStringLiteral(".lock")) {
        // The wait is bounded; after a timeout the lock is not taken, and callers learn this
        // through locked() and fail instead of going on without the lock.
        m_lock.lock(kLockTimeoutMs);
    }
    bool locked() const { return m_lock.isLocked(); }

private:
    FileLock m_lock;
};

} // namespace

JsonStateFile::JsonStateFile(QString path)
    : m_path(std::move(path)) {}

bool JsonStateFile::exists() const {
    return QFileInfo::exists(m_path);
}

std::optional<QJsonObject> JsonStateFile::readFile(const QString& path, QString* error) {
    QFile file(path);
    // A missing file is an empty object, not an error, so a first update starts from {} and
    // creates the file.
    if (!file.exists())
        return QJsonObject();
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        setError(error,
                 QStringLiteral("%1 is not a JSON object: %2").arg(path, parseError.errorString()));
        return std::nullopt;
    }
    return doc.object();
}

bool JsonStateFile::writeFile(const QString& path, const QJsonObject& object, QString* error) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    if (!file.commit()) {
        setError(error, QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool JsonStateFile::appendText(const QString& path, const QString& text, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        setError(error, QStringLiteral("cannot append to %1: %2").arg(path, file.errorString()));
        return false;
    }
    const QByteArray bytes = text.toUtf8();
    // A short write counts as a failure, and the flush makes a write error show up here instead of
    // when the file closes.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        setError(error, QStringLiteral("cannot append to %1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

std::optional<QJsonObject> JsonStateFile::load(QString* error) const {
    StateLock lock(m_path);
    if (!lock.locked()) {
        setError(error, QStringLiteral("cannot lock %1").arg(m_path));
        return std::nullopt;
    }
    return readFile(m_path, error);
}

bool JsonStateFile::update(const std::function<bool(QJsonObject&)>& change, QString* error) {
    return updateWithTape([&change](QJsonObject& object, QString&) { return change(object); },
                          QString(), error);
}

bool JsonStateFile::updateWithTape(const std::function<bool(QJsonObject&, QString&)>& change,
                                   const QString& tapePath, QString* error) {
    StateLock lock(m_path);
    if (!lock.locked()) {
        setError(error, QStringLiteral("cannot lock %1").arg(m_path));
        return false;
    }
    std::optional<QJsonObject> object = readFile(m_path, error);
    if (!object)
        return false;
    QString tape;
    const bool changed = change(*object, tape);
    // With no tape text or no tape path, only the state is written, and only when change reports
    // an edit.
    if (tape.isEmpty() || tapePath.isEmpty())
        return !changed || writeFile(m_path, *object, error);

    // The size before appending is the point to cut back to if the append or the state write
    // fails.
    const qint64 tapeSize = QFileInfo(tapePath).size(); // 0 when there is no tape yet
    const bool printed = appendText(tapePath, tape, error);
    if (printed && (!changed || writeFile(m_path, *object, error)))
        return true;
    // The tape is resized only when the file exists, so a failed first append does not leave an
    // empty tape file behind.
    if (QFileInfo(tapePath).isFile())
        QFile::resize(tapePath, tapeSize); // a part written before the failure
    return false;
}

bool JsonStateFile::save(const QJsonObject& object, QString* error) {
    StateLock lock(m_path);
    if (!lock.locked()) {
        setError(error, QStringLiteral("cannot lock %1").arg(m_path));
        return false;
    }
    return writeFile(m_path, object, error);
}
