#pragma once

#include <QString>

class HttpServers;
struct ServerContext;

// "Реиндексировать Базу данных" while the program runs: the repair of the database file
// (Database::repair) with the intake writer of the HTTP servers closed around it, so that of
// this process only the work connection is left on the file. A request that arrives meanwhile
// waits and is served after. Another process that has the file open still makes the repair
// refuse. Logs "База данных проверена и сжата" or "Ошибка восстановления базы данных - " and
// why; returns that error, or an empty text on success.
//
// Work thread only (an engine job). The caller closes the other connections of this process
// (the windows') first and opens them again once it has the answer; servers may be null.
QString repairDatabaseInUse(ServerContext& ctx, HttpServers* servers);
