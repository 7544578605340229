#pragma once

#include <QString>

namespace admin {

// The help of a command group ("settings", "registrar"…); the overview for any other name.
QString helpText(const QString& group);

} // namespace admin
