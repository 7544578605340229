#pragma once

#include <QObject>
#include <QSqlDatabase>
#include <QTimer>

// Tells the windows' grids that another connection changed the database: the engine storing a
// receipt or a report, the HTTP servers queueing one, the admin tool, another process. It asks
// SQLite's data_version of the windows' own connection, which moves whenever another
// connection commits; one cheap statement per period, and no writer has to announce anything.
//
// GUI thread only, on the GUI thread's connection.
class TableWatch : public QObject {
    Q_OBJECT
public:
    static constexpr int kPeriodMs = 500;

    explicit TableWatch(QSqlDatabase db, QObject* parent = nullptr);

    // Checks now (the timer does it every kPeriodMs); emits changed() when the data moved.
    void check();

signals:
    void changed();

private:
    qint64 dataVersion() const;

    QSqlDatabase m_db;
    QTimer m_timer;
    qint64 m_version = -1;
};
