#pragma once

#include <QString>
#include <stdexcept>

// An error a driver raises instead of returning a result code: the driver object is missing,
// or a fault was injected for a test. Callers that the system guards catch it; elsewhere it
// ends the job that ran into it.
class DriverError : public std::runtime_error {
public:
    explicit DriverError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};
