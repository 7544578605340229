/*
 * Backs two ServerContext services: a lane hold that also frees this context's idle device line,
 * and a settings record cached until the database reports a change.
 */
#include "fiscal/server_context.h"

#include "db/cached_query.h"
#include "db/deployment_settings.h"
#include "fiscal/driver_factory.h"

namespace {

class LaneHold final : public RegistrarLanes::Hold {
public:
    LaneHold(std::unique_ptr<RegistrarLanes::Hold> lanes, ShtrihDriver* driver)
        : m_lanes(std::move(lanes))
        , m_driver(driver) {}
    // The line is given back in the body, and the lane hold member is destroyed only after the
    // body, so lanes resume with the port already free.
    ~LaneHold() override { releaseIdleShtrihLine(m_driver); }

private:
    std::unique_ptr<RegistrarLanes::Hold> m_lanes; // released after the line
    ShtrihDriver* m_driver;
};

} // namespace

std::unique_ptr<RegistrarLanes::Hold> ServerContext::holdLanes(bool handed) const {
    if (!lanes) {
        return nullptr;
    }
    // Without lanes there is nothing to hold, and the caller gets null.
    return std::make_unique<LaneHold>(lanes->holdAll(handed), shtrih.get());
}

int ServerContext::adminPassword() const {
    return ::adminPassword(db->connection());
}

SettingsRecord ServerContext::settings() const {
    const QSqlDatabase sql = db->connection();
    qint64 dataVersion = -1;
    {
        sqlutil::CachedQuery version(sql, QStringLiteral("PRAGMA data_version"));
        if (version.ok() && version->exec() && version->next())
            dataVersion = version->value(0).toLongLong();
    }
    const quint64 writes = settingsWriteCount();
    // Reload when nothing is cached, the version query failed (dataVersion -1, so every call
    // reloads), the connection object changed, another connection committed, or this process wrote
    // settings since.
    if (!m_settings || dataVersion < 0 || m_settings->database != db.get() ||
        m_settings->dataVersion != dataVersion || m_settings->writes != writes) {
        m_settings = KeptSettings{db.get(), dataVersion, writes, loadSettings(sql)};
    }
    return m_settings->record;
}
