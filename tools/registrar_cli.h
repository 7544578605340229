#pragma once

#include <QByteArray>
#include <QStringList>

// The commands of tamblo-registrar, separate from main() so that the whole command line is
// one function: arguments in, output bytes and an exit code out.
namespace registrar_cli {

constexpr int kExitOk = 0;
constexpr int kExitUsage = 2; // bad command line, unknown device, refused change

struct Outcome {
    int exitCode = kExitOk;
    QByteArray out; // UTF-8 for stdout
    QString error;  // one line for stderr, empty on success
};

// args without the program name.
Outcome run(const QStringList& args);

} // namespace registrar_cli
