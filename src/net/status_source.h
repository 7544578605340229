#pragma once

#include <QByteArray>
#include <optional>

// Where the web server's GET /status and GET /metrics take the server's status from. The
// application provides it from the one source of server status (app/server_status.h), gathered by
// the engine.
class StatusSource {
public:
    virtual ~StatusSource() = default;
    // The status as compact JSON; with askRegistrars every registrar is asked first. Waits
    // for the engine; nullopt when it cannot answer (the server is shutting down). Called on
    // HTTP connection threads.
    virtual std::optional<QByteArray> statusJson(bool askRegistrars) = 0;
    // The status and the receipt counts in the text format of Prometheus metrics, as the
    // server knows them now: no registrar is asked. Waits for the engine like statusJson.
    virtual std::optional<QByteArray> metricsText() = 0;
};
