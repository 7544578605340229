// Benchmark of the emulated Shtrih-M registrar alone: receipts of LINES goods lines through the
// driver interface, as the receipt printing calls it (connect, status, session parameters,
// cashier name in table 2, every goods line, the close, a status, disconnect), in a registrars
// folder on the build disk. Prints µs per driver call; the last line holds the figures.
//
//   tamblo-bench-emulator [RECEIPTS [LINES]]     defaults: 300 receipts of 30 lines
#include "common/clock.h"
#include "common/money.h"
#include "fiscal/emulator/shtrih_emulator.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace {

constexpr int kSysAdmin = 30;
constexpr int kCashier = 1;

int g_calls = 0;

double cpuMicroseconds() {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3;
}

int call(int result) {
    ++g_calls;
    if (result != 0) {
        std::fprintf(stderr, "driver call failed: %d\n", result);
        std::exit(1);
    }
    return result;
}

void receipt(ShtrihDriver& drv, int lines) {
    ShtrihProperties& p = drv.props();
    p.comNumber = 1;
    call(drv.Connect());
    p.password = kSysAdmin;
    call(drv.GetECRStatus());
    call(drv.FNGetCurrentSessionParams());
    p.TableNumber = 2;
    p.RowNumber = 1;
    p.FieldNumber = 2;
    call(drv.GetFieldStruct());
    p.ValueOfFieldString = QStringLiteral("Кассир");
    call(drv.WriteTable());
    Money total;
    for (int i = 1; i <= lines; ++i) {
        p.password = kCashier;
        p.CheckType = 0;
        p.Quantity = Money::fromWhole(1);
        p.Price = Money::fromWhole(10 + i);
        p.Department = 1;
        p.Tax1 = 4;
        p.StringforPrinting = QStringLiteral("Товар %1").arg(i);
        call(drv.FNOperation());
        total += p.Price;
    }
    p.password = kCashier;
    p.Summ.fill(Money());
    p.Summ[0] = total;
    call(drv.FNCloseCheckEx());
    p.password = kSysAdmin;
    call(drv.FNGetCurrentSessionParams());
    call(drv.Disconnect());
}

} // namespace

int main(int argc, char** argv) {
    loadLocalTimeZoneOnce(); // as the server does
    QCoreApplication app(argc, argv);
    const int receipts = argc > 1 ? std::atoi(argv[1]) : 300;
    const int lines = argc > 2 ? std::atoi(argv[2]) : 30;

    // On the build disk, not a memory file system: what the emulator syncs must be real.
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("bench-emulator.XXXXXX")));
    QString error;
    std::unique_ptr<ShtrihDriver> drv =
        makeEmulatedShtrihDriver(dir.filePath(QStringLiteral("registrars")), &error);
    if (!drv) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 2;
    }
    drv->props().comNumber = 1;
    call(drv->Connect());
    drv->props().password = kSysAdmin;
    call(drv->OpenSession());

    receipt(*drv, lines); // a first one, outside the measure
    g_calls = 0;
    const double cpuStart = cpuMicroseconds();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < receipts; ++i)
        receipt(*drv, lines);
    const double us =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    const double cpu = cpuMicroseconds() - cpuStart;
    std::printf("%d receipts of %d lines: %d driver calls, %.1f ms per receipt, of it %.1f ms of "
                "CPU; two synced writes per receipt (the archive, then the state)\n",
                receipts, lines, g_calls, us / 1000 / receipts, cpu / 1000 / receipts);
    std::printf("emulated Shtrih-M, receipts of %d lines: %.1f µs per driver call, %.1f µs of "
                "CPU\n",
                lines, us / g_calls, cpu / g_calls);
    return 0;
}
