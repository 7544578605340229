// Benchmark of the polling tick with FILES unrelated files in the input folder (a sender that
// drops its other files there too): the whole tick of the server (queue pass, folder scan,
// probe) on a fresh data folder on the build disk, with the production steps and the emulated
// registrar, the waits scaled to 0. Measures in one run:
//   - an idle tick: nothing to print among the files;
//   - a printing tick: one receipt file among them, printed, answered and archived.
// The last line holds the figures.
//
//   tamblo-bench-tick [FILES [TICKS]]     defaults: 10000 files, 50 ticks of each kind
#include "app/tick.h"
#include "app/production_steps.h"
#include "common/clock.h"
#include "common/data_dir.h"
#include "common/monitor_log.h"
#include "db/database.h"
#include "fiscal/driver_factory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool write(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char** argv) {
    loadLocalTimeZoneOnce(); // as the server does
    QCoreApplication app(argc, argv);
    const int files = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int ticks = argc > 2 ? std::atoi(argv[2]) : 50;
    qputenv("TAMBLO_CHECK_WAIT_SCALE", "0");

    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench-tick.XXXXXX")));
    QString error;
    if (!datadir::prepare(dir.path(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    MonitorLog log(dir.filePath(QStringLiteral("logs")));
    ServerContext ctx;
    ctx.dataDir = dir.path();
    ctx.log = &log;
    ctx.db = Database::open(dir.filePath(QStringLiteral("db.sqlite")), dir.path(),
                            QStringLiteral("work"), &error);
    const QString registrars = dir.filePath(QStringLiteral("registrars"));
    if (ctx.db) {
        ctx.shtrih = createShtrihDriver(ctx, &error);
        ctx.atol = createAtolDriver(registrars, &error);
    }
    if (!ctx.db || !ctx.shtrih) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    const TickSteps steps = productionTickSteps(nullptr);
    steps.registerJournalKinds(ctx);
    ctx.shtrih->props().comNumber = 1;
    ctx.shtrih->Connect();
    ctx.shtrih->props().password = 30;
    ctx.shtrih->OpenSession();
    ctx.shtrih->Disconnect();

    const QDir in(ctx.settings().CatIN);
    for (int i = 0; i < files; ++i) {
        // Names around the receipts' in order and case, and of every other shape.
        const QString name = i % 3 == 0   ? QStringLiteral("doc_%1.txt").arg(i)
                             : i % 3 == 1 ? QStringLiteral("CH_%1.bak").arg(i)
                                          : QStringLiteral("export-%1.csv").arg(i);
        if (!write(in.filePath(name), "x")) {
            std::fprintf(stderr, "cannot write into %s\n", qPrintable(in.path()));
            return 2;
        }
    }
    const auto noHint = [](const QString&) {};
    runTick(ctx, steps, noHint); // warm

    std::vector<double> idle;
    std::vector<double> printing;
    for (int i = 0; i < ticks; ++i) {
        auto start = std::chrono::steady_clock::now();
        {
            const MonitorLog::Batch job(log); // as the engine runs a tick
            runTick(ctx, steps, noHint);
            idle.push_back(msSince(start));
        }

        const QString name = QStringLiteral("ch_%1.txt").arg(i + 1);
        const int price = 100 + i;
        const QByteArray receipt = QStringLiteral("head|1|T-%1|0||1||0||\r\n"
                                                  "goods|1|Товар|1|%2|1|4|0|%2||4|1\r\n"
                                                  "end|0|%2|0|0|0|0|0|0|0|0|0|0|0|0|0|0|0\r\n")
                                       .arg(i + 1)
                                       .arg(price)
                                       .toUtf8();
        write(in.filePath(name), receipt);
        start = std::chrono::steady_clock::now();
        {
            const MonitorLog::Batch job(log);
            runTick(ctx, steps, noHint);
            printing.push_back(msSince(start));
        }
        if (QFile::exists(in.filePath(name))) {
            std::fprintf(stderr, "%s was not printed\n", qPrintable(name));
            return 1;
        }
    }
    std::printf("%d unrelated files in the input folder, median of %d ticks each\n", files, ticks);
    std::printf("tick with %d unrelated files: idle %.2f ms, printing one receipt %.2f ms\n", files,
                median(idle), median(printing));
    return 0;
}
