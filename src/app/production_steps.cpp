/*
 * Builds the TickSteps table of callbacks that start-up and each tick call, binding each step to
 * the feature function that does it. One CloudService, the given one or a new one, is captured by
 * every work-thread step that uses the cloud, so the startup statistics, the account check,
 * closing, folder orders and cloud order printing share one connection. Lanes get a fresh
 * CloudService each. The HttpServers pointer is captured as is and dereferenced whenever a server
 * step runs, so it must outlive the returned steps.
 */
#include "app/production_steps.h"

#include "app/http_servers.h"
#include "cloud/cloud_account.h"
#include "cloud/cloud_order_journal.h"
#include "cloud/cloud_service.h"
#include "cloud/cloud_statistics.h"
#include "cloud/order_files.h"
#include "cloud/print_cloud_orders.h"
#include "cloud/update_check.h"
#include "exchange/check_file_journal.h"
#include "exchange/correction_files.h"
#include "exchange/folder_scan.h"
#include "exchange/report_files.h"
#include "exchange/shift_report.h"
#include "exchange/supervisor_receipt_journal.h"
#include "net/deferred_queue.h"

TickSteps productionTickSteps(HttpServers* servers, std::shared_ptr<CloudService> cloud) {
    if (!cloud) {
        cloud = std::make_shared<CloudService>();
    }
    TickSteps steps;
    // Six journal kinds, registered in this order into whichever context is passed; the
    // cloud-order kind is the only one that is given a cloud service.
    const auto registerKinds = [](ServerContext& ctx, std::shared_ptr<CloudService> service) {
        registerCheckFileJournal(ctx);
        registerCloudOrderJournal(ctx, std::move(service));
        registerQueuedReceiptJournal(ctx);
        registerCorrectionFileJournal(ctx);
        registerZReportJournal(ctx);
        registerManualReceiptJournal(ctx);
    };
    steps.registerJournalKinds = [cloud, registerKinds](ServerContext& ctx) {
        registerKinds(ctx, cloud);
    };
    // A cloud connection belongs to the thread that opened it: a lane that finishes a cloud
    // order left open opens one of its own.
    steps.registerLaneJournalKinds = [registerKinds](ServerContext& ctx) {
        registerKinds(ctx, std::make_shared<CloudService>());
    };
    steps.startWebServer = [servers](ServerContext& ctx) { servers->startWeb(ctx); };
    steps.startMobileServer = [servers](ServerContext& ctx) { servers->startMobile(ctx); };
    steps.stopServers = [servers](ServerContext&) { servers->stopAll(); };
    steps.writeStartupStatistics = [cloud](ServerContext& ctx) {
        writeStartupStatistics(ctx, cloud->connection);
    };
    steps.checkCloudAccount = [cloud](ServerContext& ctx) {
        checkCloudAccount(ctx, cloud->connection);
    };
    steps.closeCloud = [cloud](ServerContext&) { cloud->connection.close(); };
    steps.zReport = [](ServerContext& ctx, int num) { ZReport(ctx, num); };
    steps.xReport = [](ServerContext& ctx, int num) { XReport(ctx, num); };
    steps.runQueue = [](ServerContext& ctx) { Run_queue(ctx); };
    // The handlers are built anew on each scan; only the order handler needs the shared cloud,
    // while reports and corrections take just the context.
    steps.scanFolder = [cloud](ServerContext& ctx) {
        ScanHandlers handlers;
        handlers.reports = &Run_report_files;
        handlers.orders = [cloud](ServerContext& c, const QStringList& files) {
            Run_order_files(c, *cloud, files);
        };
        handlers.corrections = &Run_correction_files;
        Scan_folder(ctx, handlers);
    };
    steps.printCloudOrders = [cloud](ServerContext& ctx) { Print_cloud_orders(ctx, *cloud); };
    steps.checkUpdate = [](ServerContext& ctx) { return checkForUpdate(ctx); };
    return steps;
}
