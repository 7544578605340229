// The monitor log's share of the memory benchmark (bench/memory.sh): LINES lines, of the length
// of a receipt's lines, into the server's monitor log with its daily file under DIR, 20 lines
// a batch as the engine writes a job's lines. Prints the resident memory before
// and after; the last line holds the figures.
//
//   tamblo-bench-log [LINES [DIR]]     defaults: 1000000 lines, a folder under the current one
#include "common/monitor_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

double residentMb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    QTemporaryDir temp(QDir::current().filePath(QStringLiteral("bench-log.XXXXXX")));
    const QString dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.filePath("logs");

    MonitorLog log(dir);
    // Fill the in-memory view to its bound first: what grows after that would grow for ever.
    for (int i = 0; i < MonitorLog::kMaxViewLines; ++i)
        log.append(QStringLiteral("Считываем данные из файла - ch_%1.txt").arg(i));
    const double before = residentMb();
    for (long i = 0; i < lines; i += 20) {
        const MonitorLog::Batch job(log);
        for (long k = i; k < std::min(i + 20, lines); ++k)
            log.append(QStringLiteral("Считываем данные из файла - ch_%1.txt").arg(k));
    }
    const double after = residentMb();
    std::printf("monitor log: %.1f MB with a full view, %.1f MB after %ld more lines (growth "
                "%.1f MB)\n",
                before, after, lines, after - before);
    return 0;
}
