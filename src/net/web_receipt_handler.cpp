#include "net/web_receipt_handler.h"

#include "common/clock.h"
#include "common/monitor_log.h"
#include "common/number_format.h"
#include "net/intake_writer.h"
#include "net/receipt_values.h"
#include "net/report_runner.h"
#include "net/status_source.h"
#include "net/web_document.h"

#include <QCryptographicHash>

namespace {

HttpResponse error() {
    return HttpResponse::text(kResultError);
}

// The request id: the Idempotency-Key header, else the head's "requestId"; none when both are
// empty. False when it is too long to be one.
bool requestKeyOf(const HttpRequest& request, const WebDocument& document,
                  std::optional<RequestKey>* key) {
    QString id = QString::fromStdString(request.header("Idempotency-Key")).trimmed();
    if (id.isEmpty() && document.requestId) {
        id = document.requestId->trimmed();
    }
    if (id.isEmpty()) {
        return true;
    }
    if (id.size() > WebReceiptHandler::kMaxRequestIdLength) {
        return false;
    }
    *key = RequestKey{
        id, QString::fromLatin1(
                QCryptographicHash::hash(request.body, QCryptographicHash::Sha256).toHex())};
    return true;
}

struct ReportOrder {
    ReportRunner::Kind kind;
    int num;
};

} // namespace

WebReceiptHandler::WebReceiptHandler(IntakeWriter* writer, ReportRunner* reports,
                                     StatusSource* status, MonitorLog* log)
    : m_writer(writer)
    , m_reports(reports)
    , m_status(status)
    , m_log(log) {}

HttpResponse WebReceiptHandler::handle(const HttpRequest& request) {
    if (request.method == "POST" && request.path == "/check") {
        return check(request);
    }
    if (request.method == "POST" && request.path == "/report") {
        return report(request);
    }
    if (request.method == "GET" && request.path == "/status" && m_status) {
        return status(request);
    }
    return HttpResponse::notServed();
}

HttpResponse WebReceiptHandler::check(const HttpRequest& request) {
    const QDateTime arrival = nowLocal();
    if (request.bodyTooLarge) {
        return error();
    }
    if (!request.hasBody()) {
        return HttpResponse::text(kResultOk);
    }
    QString reason;
    const std::optional<WebDocument> document = parseWebDocument(request.body, &reason);
    // One header and one payments object: with more, the goods could not be told apart
    // between receipts, and a header without its own goods would print as an empty receipt.
    if (!document || document->head.size() != 1 || document->end.size() != 1) {
        return error();
    }
    const ReceiptValues values{document->head.front(), document->goods, document->end.front()};
    const std::optional<QueuedReceipt> receipt =
        queuedReceiptFrom(values, ReceiptOrigin::Web, arrival, &reason);
    std::optional<RequestKey> key;
    if (!receipt || !requestKeyOf(request, *document, &key)) {
        return error();
    }
    const IntakeWriter::Result stored = m_writer->store(*receipt, key);
    if (stored.outcome == IntakeWriter::Outcome::Refused && m_log) {
        m_log->append(QStringLiteral("Чек web сервера не принят: ") + stored.error);
    }
    const bool ok = stored.outcome == IntakeWriter::Outcome::Stored ||
                    stored.outcome == IntakeWriter::Outcome::Repeated;
    return HttpResponse::text(ok ? kResultOk : kResultError);
}

HttpResponse WebReceiptHandler::report(const HttpRequest& request) {
    if (request.bodyTooLarge) {
        return error();
    }
    if (!request.hasBody()) {
        return HttpResponse::text({});
    }
    QString reason;
    const std::optional<WebDocument> document = parseWebDocument(request.body, &reason);
    if (!document) {
        return error();
    }
    // Every report object is read before any report runs; each runs with its own values.
    std::vector<ReportOrder> orders;
    for (const QStringList& values : document->report) {
        const QString kind = values.value(0);
        if (kind != u"Z" && kind != u"X") {
            continue; // any other kind does nothing
        }
        const std::optional<int> num = fmt::parseInt(values.value(1));
        if (!num) {
            return error();
        }
        orders.push_back({kind == u"Z" ? ReportRunner::Kind::Z : ReportRunner::Kind::X, *num});
    }
    for (const ReportOrder& order : orders) {
        if (!m_reports->runReport(order.kind, order.num)) {
            return error();
        }
    }
    return HttpResponse::text({});
}

HttpResponse WebReceiptHandler::status(const HttpRequest& request) {
    const std::optional<QByteArray> json = m_status->statusJson(request.param("registrars") == "1");
    if (!json) {
        return HttpResponse{503, {}, {}};
    }
    return HttpResponse{200, *json, {{"Content-Type", "application/json; charset=utf-8"}}};
}
