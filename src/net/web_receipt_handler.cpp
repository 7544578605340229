/*
 * Serves the web receipt server's HTTP requests. handle() routes by method and path; "/check" goes
 * either through handleLater (small bodies, read on the event loop and stored asynchronously by
 * the intake writer) or through check (read and stored on the calling thread). Both paths share
 * readReceipt, which parses the document, converts it to a queued receipt and derives the request
 * key, and answerTo, which turns the writer's outcome into the text answer. "/report" validates
 * every report object before running any; "/status" and "/metrics" only pass on what the status
 * source returns.
 */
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

// The "result_Error" answer; readReceipt also uses it as the default answer.
HttpResponse error() {
    return HttpResponse::text(kResultError);
}

// The request id: the Idempotency-Key header, else the head's "requestId"; none when both are
// empty. False when it is too long to be one.
bool requestKeyOf(const HttpRequest& request, const WebDocument& document,
                  std::optional<RequestKey>* key) {
    // The header wins; the head's requestId is used only when the header is empty after trimming.
    QString id = QString::fromStdString(request.header("Idempotency-Key")).trimmed();
    if (id.isEmpty() && document.requestId) {
        id = document.requestId->trimmed();
    }
    if (id.isEmpty()) {
        return true;
    }
    // Counted on the trimmed id: 201 characters returns false, and readReceipt then stores nothing
    // and answers result_Error.
    if (id.size() > WebReceiptHandler::kMaxRequestIdLength) {
        return false;
    }
    *key = RequestKey{
        id, QString::fromLatin1(
                QCryptographicHash::hash(request.body, QCryptographicHash::Sha256).toHex())};
    return true;
}

// A report request checked and held until every report object of the document has been read.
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

// Without a status source, /status and /metrics fall through to notServed like any unknown path.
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
    if (request.method == "GET" && request.path == "/metrics" && m_status) {
        return metrics();
    }
    return HttpResponse::notServed();
}

// False hands the request to handle() on a worker; true means done is called, either at once or
// from the writer's callback.
bool WebReceiptHandler::handleLater(const HttpRequest& request, Done& done) {
    // Reading a receipt of some size would hold the event loop up: handle() on a worker.
    if (request.method != "POST" || request.path != "/check" ||
        request.body.size() > kMaxBodyOnEventLoop) {
        return false;
    }
    // A request that is not a storable receipt is answered at once without touching the writer.
    Intake intake = readReceipt(request);
    if (!intake.receipt) {
        done(intake.answer);
        return true;
    }
    m_writer->storeLater(std::move(*intake.receipt), std::move(intake.key),
                         [this, done = std::move(done)](const IntakeWriter::Result& stored) {
                             done(answerTo(stored));
                         });
    return true;
}

WebReceiptHandler::Intake WebReceiptHandler::readReceipt(const HttpRequest& request) const {
    // Taken before parsing, so the stored arrival is when the request was read, not when
    // conversion ended.
    const QDateTime arrival = nowLocal();
    Intake intake;
    intake.answer = error();
    if (request.bodyTooLarge) {
        return intake;
    }
    // An empty body is answered result_OK with nothing stored.
    if (!request.hasBody()) {
        intake.answer = HttpResponse::text(kResultOk);
        return intake;
    }
    QString reason;
    const std::optional<WebDocument> document = parseWebDocument(request.body, &reason);
    // One header and one payments object: with more, the goods could not be told apart
    // between receipts, and a header without its own goods would print as an empty receipt.
    if (!document || document->head.size() != 1 || document->end.size() != 1) {
        return intake;
    }
    // All goods records of the document belong to the single head and end.
    const ReceiptValues values{document->head.front(), document->goods, document->end.front()};
    std::optional<QueuedReceipt> receipt =
        queuedReceiptFrom(values, ReceiptOrigin::Web, arrival, &reason);
    // The key is checked only after conversion; an over-long id leaves receipt empty, so the
    // answer stays result_Error.
    if (receipt && requestKeyOf(request, *document, &intake.key)) {
        intake.receipt = std::move(receipt);
    }
    return intake;
}

HttpResponse WebReceiptHandler::answerTo(const IntakeWriter::Result& stored) const {
    // Only Refused is logged; Stored and Repeated both answer result_OK, so a repeated request
    // gets the same answer as the first.
    if (stored.outcome == IntakeWriter::Outcome::Refused && m_log) {
        m_log->append(QStringLiteral("Чек web сервера не принят: ") + stored.error);
    }
    const bool ok = stored.outcome == IntakeWriter::Outcome::Stored ||
                    stored.outcome == IntakeWriter::Outcome::Repeated;
    return HttpResponse::text(ok ? kResultOk : kResultError);
}

HttpResponse WebReceiptHandler::check(const HttpRequest& request) {
    const Intake intake = readReceipt(request);
    if (!intake.receipt) {
        return intake.answer;
    }
    // Stored synchronously on the calling thread.
    return answerTo(m_writer->store(*intake.receipt, intake.key));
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
    // E.g. [Z,"3"], [Q,…], [X,"x"]: Q is skipped without looking at its number, but "x" makes the
    // whole request result_Error before Z runs.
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
    // Run in document order; at the first report that cannot run the request ends, and the reports
    // before it have already run.
    for (const ReportOrder& order : orders) {
        if (!m_reports->runReport(order.kind, order.num)) {
            return error();
        }
    }
    return HttpResponse::text({});
}

HttpResponse WebReceiptHandler::status(const HttpRequest& request) {
    // Only the exact parameter "1" asks the registrars first.
    const std::optional<QByteArray> json = m_status->statusJson(request.param("registrars") == "1");
    if (!json) {
        // 503 with an empty body.
        return HttpResponse{503, {}, {}};
    }
    return HttpResponse{200, *json, {{"Content-Type", "application/json; charset=utf-8"}}};
}

HttpResponse WebReceiptHandler::metrics() {
    const std::optional<QByteArray> text = m_status->metricsText();
    if (!text) {
        return HttpResponse{503, {}, {}};
    }
    return HttpResponse{200, *text, {{"Content-Type", "text/plain; version=0.0.4; charset=utf-8"}}};
}
