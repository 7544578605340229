#pragma once

#include "fiscal/server_context.h"

#include <QString>

// The update check: the first line of "info.ver" on the maker's update file server names the
// newest version. Run by the engine shortly after start-up and then every 30 minutes.
inline const QString kUpdateBalloonTitle = QStringLiteral("Tamblo Чек. Сервер");
inline const QString kUpdateBalloonText =
    QStringLiteral("Доступна новая версия программы. Перейдите на наш сайт,чтобы скачать.");

// The largest version file taken: it holds one line.
inline constexpr qint64 kVersionFileMaxBytes = 64 * 1024;

// Downloads "info.ver" from the deployment settings UPDATE_HOST, UPDATE_PORT, UPDATE_USER and
// UPDATE_PASSWORD into the local copy DIR/info.ver (an earlier copy is deleted first; the file
// goes to disk as it arrives and only its first line is kept in memory; one larger than
// kVersionFileMaxBytes fails and leaves no copy) and compares its first line, blanks around
// it removed, with the program's version, exactly.
// True when they differ (an older version on the server counts too): the caller shows the
// balloon and offers "Скачать обновление". A failure (no answer, login refused, file missing,
// empty or without a version) logs "Ошибка получения информации об обновлении. " with the
// reason and returns false. Without UPDATE_HOST there is no update server: false, no line.
// Work thread only; blocks for at most the FTP time-outs.
bool checkForUpdate(ServerContext& ctx);
