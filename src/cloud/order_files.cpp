/*
 * Stores order files in the cloud one at a time and answers each with a result file.
 * processOrderFile takes the input file, fills the work tables and calls Save_order_cloud, then
 * logs, answers and archives by its OrderSaved result. Save_order_cloud checks the order-file
 * journal first, so a file met again is not stored twice. Otherwise it converts the tables and
 * records a reserved key before sending.
 */
#include "cloud/order_files.h"

#include "cloud/order_file.h"
#include "cloud/order_file_journal.h"
#include "common/clock.h"
#include "common/number_format.h"
#include "db/print_journal.h"
#include "exchange/archive_step.h"
#include "exchange/input_file.h"
#include "exchange/receipt_file.h"
#include "exchange/result_log.h"

#include <QDir>
#include <QFile>

namespace {

const QString kStoredText = QStringLiteral("Заказ успешно сохранён в облаке");
const QString kNotStoredText = QStringLiteral("Заказ не сохранён в облаке");

ArchiveTexts orderArchiveTexts() {
    return {QStringLiteral("Переносим в архив файл заказа - "), QStringLiteral("Файл чека - ")};
}

QString stamp() {
    const QDateTime now = nowLocal();
    return fmt::formatDate(now.date()) + " - " + fmt::formatTime(now.time());
}

// The order of a journal entry is in the cloud: it was stored, or its sending reached the
// cloud before the process stopped.
bool alreadyStored(ServerContext& ctx, CloudConnection& conn, const order_journal::Entry& entry) {
    // A stored entry needs no question to the cloud. A storing one is asked about with
    // orderExists, and an order found there is marked stored.
    if (entry.state == order_journal::kStored) {
        return true;
    }
    if (!cloud::orderExists(conn, entry.idOrder)) {
        return false;
    }
    order_journal::markStored(ctx.sql(), entry.nn);
    return true;
}

void processOrderFile(ServerContext& ctx, CloudConnection& conn, const QString& name) {
    ctx.logLine(" ");
    ctx.logLine(stamp());
    ctx.logLine("Считываем данные из файла - " + name);
    const std::optional<QByteArray> taken = takeInputFile(ctx, name);
    if (!taken) {
        return; // gone, refused or put aside
    }
    const QByteArray& content = *taken;
    OrderFileJob job;
    job.fileName = name;
    job.contentHash = journal::contentHash(content);
    // goodsCount is the number of goods rows after head row 0, the count readOrderFile reads.
    job.goodsCount = fillReceiptTables(receiptFileLines(content), job.tables);

    OrderSaved saved = OrderSaved::Refused;
    try {
        conn.open(ctx.sql());
        saved = Save_order_cloud(ctx, conn, job);
    } catch (const CloudError& e) {
        ctx.logLine(stamp());
        ctx.logLine(kNotStoredText);
        ctx.logLine("Ошибка облака - " + e.message() + ". Повторим при следующем опросе.");
        return;
    }
    ctx.logLine(stamp());
    if (saved == OrderSaved::Later) {
        ctx.logLine(kNotStoredText);
        return;
    }
    if (saved == OrderSaved::Refused) {
        ctx.logLine(kNotStoredText);
        Save_result_log(ctx, name, -1, job.refusal);
        return;
    }
    ctx.logLine(kStoredText);
    Save_result_log(ctx, name, 0, kStoredText);
    // The journal entry is removed only after archiving succeeded: a file left in the folder keeps
    // its entry and is answered from it on the next scan.
    if (archiveInputFile(ctx, name, orderArchiveTexts())) {
        if (const auto entry = order_journal::find(ctx.sql(), name, job.contentHash)) {
            order_journal::remove(ctx.sql(), entry->nn);
        }
    }
}

} // namespace

OrderSaved Save_order_cloud(ServerContext& ctx, CloudConnection& conn, OrderFileJob& job) {
    const QSqlDatabase db = ctx.sql();
    const auto entry = order_journal::find(db, job.fileName, job.contentHash);
    if (entry && alreadyStored(ctx, conn, *entry)) {
        job.idOrder = entry->idOrder;
        ctx.logLine("Заказ из файла - " + job.fileName + " уже сохранён в облаке (id_order - " +
                    QString::number(entry->idOrder) + "), повторно не сохраняем");
        return OrderSaved::Stored;
    }

    const OrderFileContent read =
        readOrderFile(job.tables, job.goodsCount, ctx.settings().Num_dog_cloud,
                      [&ctx](const QString& line) { ctx.logLine(line); });
    if (!read.order) {
        job.refusal = read.refusal;
        return OrderSaved::Refused;
    }

    // The key is recorded before the order is sent: should the answer of the cloud's commit
    // be lost, the next attempt finds the order under it instead of storing a second one.
    qint64 nn = 0;
    // A storing entry whose order the cloud lacks is sent again under its recorded key, not a new
    // one.
    if (entry) {
        nn = entry->nn;
        job.idOrder = entry->idOrder;
    } else {
        job.idOrder = cloud::reserveOrderKey(conn);
        const auto added =
            order_journal::beginStoring(db, job.fileName, job.contentHash, job.idOrder);
        if (!added) {
            ctx.logLine("Ошибка записи журнала заказов в базу данных.");
            // Without a journal row the order is not sent; the file waits unanswered.
            return OrderSaved::Later;
        }
        nn = *added;
    }
    cloud::storeOrder(conn, job.idOrder, *read.order, read.goods);
    // If storeOrder throws, the entry stays storing and the next attempt asks the cloud through
    // alreadyStored.
    order_journal::markStored(db, nn);
    return OrderSaved::Stored;
}

void Run_order_files(ServerContext& ctx, CloudService& cloud, const QStringList& ListOrder) {
    for (const QString& name : ListOrder) {
        processOrderFile(ctx, cloud.connection, name);
        // Waiting jobs run after each file, whatever its outcome.
        ctx.runWaitingJobs();
    }
}
