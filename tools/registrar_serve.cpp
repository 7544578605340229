/*
 * Runs the serve command: it checks the words and options, builds a ShtrihDeviceServer for one
 * logical device, opens it on a TCP address or a pty link, prints where it listens on stdout and
 * runs until SIGTERM or SIGINT sets a shared stop flag. Per-command execution times come from the
 * --exec text. With --stats, the server's counters are rewritten as compact JSON after each
 * command and once more on exit. Command-line mistakes return kExitUsage, while failures to listen
 * or to write the final stats return 1.
 */
#include "registrar_serve.h"

#include "common/number_format.h"
#include "fiscal/emulator/shtrih_admin.h"
#include "fiscal/emulator/shtrih_device_server.h"

#include <QSaveFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <atomic>
#include <csignal>
#include <cstdio>

namespace registrar_cli {

namespace {

// Only the signal handler sets this, and server.run polls it; the lock-free assertion keeps the
// store a plain atomic write inside the handler.
std::atomic<bool> g_stop{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onSignal(int) {
    g_stop = true;
}

Outcome usage(const QString& line) {
    return {kExitUsage, {}, line};
}

// "FNCloseCheckEx=410,FNOperation=20", "*=100".
std::optional<QHash<QString, int>> executionTimes(const QString& text) {
    QHash<QString, int> times;
    // Empty items are skipped, so an empty --exec gives an empty map. An item with no name before
    // '=', or with a missing or negative number, rejects the whole text.
    for (const QString& item : text.split(u',', Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(u'=');
        const std::optional<int> ms = eq > 0 ? fmt::parseInt(item.mid(eq + 1)) : std::nullopt;
        if (!ms || *ms < 0) {
            return std::nullopt;
        }
        // Names are trimmed and lowercased, so " FNOperation=20" becomes fnoperation → 20; a
        // repeated name keeps its last value.
        times.insert(item.left(eq).trimmed().toLower(), *ms);
    }
    return times;
}

bool writeFigures(const QString& path, const ShtrihWireDevice::Counters& c) {
    // QJsonObject holds numbers as double, hence the conversions.
    const QJsonObject figures{{u"framesIn"_qs, double(c.framesIn)},
                              {u"framesOut"_qs, double(c.framesOut)},
                              {u"bytesIn"_qs, double(c.bytesIn)},
                              {u"bytesOut"_qs, double(c.bytesOut)},
                              {u"enqs"_qs, double(c.enqs)},
                              {u"commands"_qs, double(c.commands)},
                              {u"executionMs"_qs, double(c.executionMs)},
                              {u"workMs"_qs, c.workMs}};
    // QSaveFile replaces the target only on commit, so a reader polling the stats file never sees
    // half a document.
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) &&
           file.write(QJsonDocument(figures).toJson(QJsonDocument::Compact)) >= 0 && file.commit();
}

} // namespace

Outcome serve(const QString& registrarsDir, const QStringList& words, const ServeOptions& options) {
    if (words.size() != 3 || words[1] != u"shtrih") {
        return usage(u"serve takes shtrih LD --tcp HOST:PORT | --pty LINK"_qs);
    }
    const std::optional<int> ld = fmt::parseInt(words[2]);
    if (!ld || *ld < 1) {
        return usage(u"the logical device number must be a positive number: "_qs + words[2]);
    }
    // True when both options are given or neither is.
    if (options.tcp.isEmpty() == options.pty.isEmpty()) {
        return usage(u"serve needs one of --tcp HOST:PORT and --pty LINK"_qs);
    }
    ShtrihWireDevice::Options device;
    device.tcp = !options.tcp.isEmpty();
    if (const auto times = executionTimes(options.exec)) {
        device.executionMs = *times;
    } else {
        return usage(u"--exec takes METHOD=MS[,METHOD=MS...]: "_qs + options.exec);
    }
    shtrih_emu::ensureDefaultDevice(registrarsDir);
    if (!shtrih_emu::status(registrarsDir, *ld)) {
        return usage(u"no Shtrih-M logical device "_qs + words[2]);
    }

    // The figures go to the stats file after every command, so a benchmark reads them live.
    const ShtrihDeviceServer* serving = nullptr;
    if (!options.stats.isEmpty()) {
        // The callback reaches the server through serving, which is assigned only after
        // construction; until then it writes nothing. Write failures here are ignored.
        device.afterCommand = [&serving, path = options.stats] {
            if (serving) {
                writeFigures(path, serving->counters());
            }
        };
    }
    ShtrihDeviceServer server(registrarsDir, *ld, device);
    serving = &server;
    QString error;
    QString where;
    if (device.tcp) {
        const qsizetype colon = options.tcp.lastIndexOf(u':');
        const std::optional<int> port =
            colon > 0 ? fmt::parseInt(options.tcp.mid(colon + 1)) : std::nullopt;
        if (!port || *port < 0 || *port > 65535) {
            return usage(u"--tcp takes HOST:PORT, not "_qs + options.tcp);
        }
        if (!server.listenTcp(options.tcp.left(colon), *port, &error)) {
            return {1, {}, error};
        }
        where = u"%1:%2"_qs.arg(options.tcp.left(colon)).arg(server.port());
    } else {
        if (!server.listenPty(options.pty, &error)) {
            return {1, {}, error};
        }
        where = options.pty + u" -> "_qs + server.ptyPath();
    }

    // No flags and an empty mask. Both signals only raise g_stop, so run() returns normally and
    // the final stats still get written.
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    const QByteArray line = u"Shtrih-M %1 served on %2\n"_qs.arg(*ld).arg(where).toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);

    server.run(g_stop);

    // Only this last write decides whether the command fails.
    if (!options.stats.isEmpty() && !writeFigures(options.stats, server.counters())) {
        return {1, {}, u"cannot write "_qs + options.stats};
    }
    return {};
}

} // namespace registrar_cli
