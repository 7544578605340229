// tamblo-checkd registrar probe NUM | registrar detect [PATH...]

#include "app/admin_internal.h"
#include "app/control_channel.h"
#include "common/monitor_log.h"
#include "db/database.h"
#include "db/deployment_settings.h"
#include "db/pos_record.h"
#include "fiscal/driver_factory.h"
#include "fiscal/shtrih_probe.h"
#include "fiscal/wire/shtrih_detect.h"
#include "fiscal/wire/shtrih_transport.h"

#include <QDir>
#include <QJsonArray>

namespace admin {

namespace {

// A running server asks the registrar after the job at work (a receipt, a report).
constexpr int kProbeTimeoutMs = 120000;
// Every port at every speed.
constexpr int kDetectTimeoutMs = 600000;

// A work context of the command's own, for when no server owns the registrars.
struct LocalContext {
    // Runs the registrar probe and detect commands, first asking a running server through
    // askServer and falling back to in-process work only when no server is found. A server answer
    // arrives as JSON and is rebuilt with ShtrihProbe::fromJson or DetectedPort::fromJson, so both
    // paths end in the same objects and the same output code. LocalContext supplies the in-process
    // path with its own ServerContext: it opens db.sqlite in the data directory under the name
    // "probe" and creates the Shtrih driver only if the open succeeded, leaving any failure text
    // in error. Both commands still print their report when nothing was reached or found, but exit
    // with kAdminRefused.
    explicit LocalContext(const QString& dataDir) {
        ctx.dataDir = dataDir;
        ctx.log = &log;
        ctx.db = Database::open(QDir(dataDir).filePath(QStringLiteral("db.sqlite")), dataDir,
                                QStringLiteral("probe"), &error);
        if (ctx.db) {
            ctx.shtrih = createShtrihDriver(ctx, &error);
        }
    }
    // log is declared before ctx, so it is destroyed after ctx, which points at it through
    // ctx.log.
    MonitorLog log;
    ServerContext ctx;
    QString error;
};

} // namespace

AdminResult registrarProbe(const Args& args, const QSqlDatabase& db) {
    // The number comes from the third word; a missing or non-numeric word gives the usage text.
    const std::optional<int> num = number(args.words.value(2));
    if (!num) {
        return usage(QStringLiteral("registrar probe ждёт номер кассы"),
                     QStringLiteral("registrar"));
    }
    // The registrar must be listed in the caller's database before anything is asked; its
    // NaimLogical is used as the name in the text report.
    const std::optional<PosRecord> pos = findPos(db, *num);
    if (!pos) {
        return refused(QStringLiteral("кассы № %1 нет в списке").arg(*num));
    }
    ShtrihProbe probe;
    QJsonObject answer;
    QString error;
    // The server may first finish its current job, so this waits up to kProbeTimeoutMs (two
    // minutes) for the answer.
    switch (askServer(
        args.dataDir,
        {{QStringLiteral("command"), QStringLiteral("probe")}, {QStringLiteral("num"), *num}},
        kProbeTimeoutMs, &answer, &error)) {
    case AskOutcome::Answered:
        // The server puts the probe result under "probe"; a missing key yields an empty object for
        // fromJson.
        probe = ShtrihProbe::fromJson(answer.value(QStringLiteral("probe")).toObject());
        break;
    case AskOutcome::NoServer: {
        // The local context lives only inside this case block, so its database and driver are
        // released right after the probe.
        LocalContext local(args.dataDir);
        if (!local.ctx.db) {
            return refused(local.error);
        }
        probe = probeShtrihRegistrar(local.ctx, *num);
        break;
    }
    case AskOutcome::Failed:
        // A server that exists but fails is reported as such; in that case the command does not
        // fall back to a local probe.
        return refused(QStringLiteral("сервер не ответил: ") + error);
    }
    AdminResult result =
        done(args.json ? jsonText(probe.toJson()) : probe.text(*num, pos->NaimLogical));
    // The report is still printed for an unreachable registrar, and only the exit code marks the
    // failure.
    if (!probe.reached) {
        result.exitCode = kAdminRefused;
    }
    return result;
}

AdminResult registrarDetect(const Args& args, const QSqlDatabase& db) {
    // All words after "registrar detect" are device paths; none means that every serial device is
    // scanned.
    const QStringList paths = args.words.mid(2);
    QList<DetectedPort> ports;
    QJsonObject answer;
    QString error;
    QJsonArray pathList;
    for (const QString& path : paths) {
        pathList.append(path);
    }
    // The paths are sent even when the list is empty, and the server gets up to ten minutes
    // because it may try every port at every speed.
    switch (askServer(args.dataDir,
                      {{QStringLiteral("command"), QStringLiteral("detect")},
                       {QStringLiteral("paths"), pathList}},
                      kDetectTimeoutMs, &answer, &error)) {
    case AskOutcome::Answered:
        for (const QJsonValue& port : answer.value(QStringLiteral("ports")).toArray()) {
            ports << DetectedPort::fromJson(port.toObject());
        }
        break;
    case AskOutcome::NoServer:
        // Locally, an empty path list falls back to serialDeviceFiles(), and the probe uses the
        // admin password from the database.
        ports = detectShtrihRegistrars(paths.isEmpty() ? serialDeviceFiles() : paths,
                                       adminPassword(db));
        break;
    case AskOutcome::Failed:
        return refused(QStringLiteral("сервер не ответил: ") + error);
    }
    // JSON output returns here without the found check below, so it exits successfully even when
    // no registrar was found.
    if (args.json) {
        QJsonArray array;
        for (const DetectedPort& port : ports) {
            array.append(port.toJson());
        }
        return done(jsonText(array));
    }
    // nextPosNum(db) is passed to detectReport together with the ports, so the report can refer to
    // the next free registrar number.
    const QString out = detectReport(ports, nextPosNum(db));
    const bool any =
        std::any_of(ports.begin(), ports.end(), [](const DetectedPort& p) { return p.found; });
    AdminResult result = done(out);
    // With no port found, the report still goes to standard output and an extra message goes to
    // err.
    if (!any) {
        result.exitCode = kAdminRefused;
        result.err = QStringLiteral("tamblo-checkd: касс не найдено\n");
    }
    return result;
}

} // namespace admin
