/*
 * Entry point of tamblo-registrar. It passes the arguments, without the program name, to
 * registrar_cli::run, copies the output to stdout and any error line, prefixed with the program
 * name, to stderr, then exits with the returned code.
 */
#include "registrar_cli.h"

#include "common/data_dir.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char* argv[]) {
    datadir::restrictNewFileModes(); // the devices' files live in the data folder
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    const registrar_cli::Outcome outcome = registrar_cli::run(args);
    if (!outcome.out.isEmpty()) {
        std::fwrite(outcome.out.constData(), 1, static_cast<size_t>(outcome.out.size()), stdout);
        std::fflush(stdout);
    }
    if (!outcome.error.isEmpty()) {
        const QByteArray line = u"tamblo-registrar: "_qs.toUtf8() + outcome.error.toUtf8() + '\n';
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stderr);
    }
    return outcome.exitCode;
}
