#pragma once

#include <QString>
#include <QTemporaryDir>

// A fresh data folder for one test, removed afterwards.
class TempDataDir {
public:
    TempDataDir() { m_dir.setAutoRemove(true); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};
