#pragma once

#include "registrar_cli.h"

#include <QString>

// tamblo-registrar serve shtrih LD --tcp HOST:PORT | --pty LINK [--exec METHOD=MS,...]
//                  [--stats FILE]
// Serves an emulated Shtrih-M registrar on a line until SIGTERM or SIGINT.
namespace registrar_cli {

struct ServeOptions {
    QString tcp;   // HOST:PORT
    QString pty;   // LINK
    QString exec;  // METHOD=MS,... ("*" for every command)
    QString stats; // where the line's figures go at the end (JSON)
};

Outcome serve(const QString& registrarsDir, const QStringList& words, const ServeOptions& options);

} // namespace registrar_cli
