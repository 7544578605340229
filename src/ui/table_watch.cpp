#include "ui/table_watch.h"

#include <QSqlQuery>

TableWatch::TableWatch(QSqlDatabase db, QObject* parent)
    : QObject(parent)
    , m_db(std::move(db)) {
    m_version = dataVersion();
    m_timer.setInterval(kPeriodMs);
    connect(&m_timer, &QTimer::timeout, this, &TableWatch::check);
    m_timer.start();
}

void TableWatch::check() {
    if (!m_db.isOpen()) {
        return; // closed for a repair of the file: whoever closed it has the grids read again
    }
    const qint64 version = dataVersion();
    if (version != m_version) {
        m_version = version;
        emit changed();
    }
}

qint64 TableWatch::dataVersion() const {
    QSqlQuery query(m_db);
    return query.exec(QStringLiteral("PRAGMA data_version")) && query.next()
               ? query.value(0).toLongLong()
               : -1;
}
