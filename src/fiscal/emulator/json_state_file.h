#pragma once

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

// One emulated device's state as a JSON object in a file of its own. The server and the
// tamblo-registrar tool change the same file from two processes, so every load-modify-save
// runs under an advisory lock (flock) on "<path>.lock", which the system releases when its
// holder dies, however it dies; a save replaces the file atomically, so a reader never sees
// half a state.
class JsonStateFile {
public:
    explicit JsonStateFile(QString path);

    const QString& path() const { return m_path; }
    bool exists() const;

    // The stored object under the lock. A missing file is an empty object; a file that is
    // not a JSON object is an error (nullopt, reason in *error).
    std::optional<QJsonObject> load(QString* error = nullptr) const;

    // Locks, loads (a missing file gives an empty object), lets `change` edit the object and
    // saves it when `change` returns true. False with a reason when the lock, load or save
    // fails.
    bool update(const std::function<bool(QJsonObject&)>& change, QString* error = nullptr);

    // As update, for a device that prints: `change` may also give text for the paper tape at
    // tapePath. All or nothing: the text is appended first, and when that fails the state is
    // not saved; when the save fails, the appended text is taken back off the tape.
    bool updateWithTape(const std::function<bool(QJsonObject&, QString& tape)>& change,
                        const QString& tapePath, QString* error = nullptr);

    // Replaces the file with `object` under the lock.
    bool save(const QJsonObject& object, QString* error = nullptr);

    // Without locking, for callers that already hold the lock.
    static std::optional<QJsonObject> readFile(const QString& path, QString* error);
    static bool writeFile(const QString& path, const QJsonObject& object, QString* error);
    // Appends UTF-8 text to a file (a device's paper tape), creating it when missing.
    static bool appendText(const QString& path, const QString& text, QString* error);

private:
    QString m_path;
};
