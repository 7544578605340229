#pragma once

#include "net/http_message.h"
#include "net/intake_writer.h"

#include <optional>

class MonitorLog;
class ReportRunner;
class StatusSource;

// The web receipt server's requests:
//   POST "/check"   a receipt document, stored whole in the deferred queue: "result_OK", or
//                   "result_Error" when it is not a receipt or cannot be stored (nothing is
//                   stored then; logged when it can never print on the registrar it names). No
//                   body: "result_OK", nothing stored. A request id (header Idempotency-Key, or
//                   "requestId" in the head object) seen before with the same request is answered
//                   "result_OK" again without storing anything.
//   POST "/report"  Z and X reports, run at once through the engine; no answer body, or
//                   "result_Error" when the document is bad or a report could not be run.
//   GET "/status"   the server's status as JSON (version, polling, queue depth, files waiting,
//                   each registrar's mode, shift age and fiscal storage days left);
//                   "?registrars=1" asks the registrars first. 503 when it cannot be had.
//   GET "/metrics"  the same facts and the receipt counts as Prometheus metrics (text format
//                   0.0.4); no registrar is asked. 503 when they cannot be had.
// Any other method or path: no body of its own. Status 200 for every answer above.
//
// Thread-safe; the writer, the runner, the status source and the log must outlive it.
class WebReceiptHandler final : public HttpHandler {
public:
    // Request ids longer than this are refused.
    static constexpr int kMaxRequestIdLength = 200;

    // status may be null: then GET /status and GET /metrics are not served. log may be null:
    // nothing is logged.
    WebReceiptHandler(IntakeWriter* writer, ReportRunner* reports, StatusSource* status = nullptr,
                      MonitorLog* log = nullptr);
    // Bodies up to this size are read on the event loop (a receipt of a few dozen lines is a
    // few kilobytes).
    static constexpr qsizetype kMaxBodyOnEventLoop = 64 * 1024;

    HttpResponse handle(const HttpRequest& request) override;
    // POST "/check" with a body up to kMaxBodyOnEventLoop: read here, stored by the intake
    // writer, answered from its thread once the receipt is committed.
    bool handleLater(const HttpRequest& request, Done& done) override;

private:
    // A receipt read from a "/check" request, or the answer that ends the request at once.
    struct Intake {
        std::optional<QueuedReceipt> receipt;
        std::optional<RequestKey> key;
        HttpResponse answer;
    };
    Intake readReceipt(const HttpRequest& request) const;
    HttpResponse answerTo(const IntakeWriter::Result& stored) const;
    HttpResponse check(const HttpRequest& request);
    HttpResponse report(const HttpRequest& request);
    HttpResponse status(const HttpRequest& request);
    HttpResponse metrics();

    IntakeWriter* m_writer;
    ReportRunner* m_reports;
    StatusSource* m_status;
    MonitorLog* m_log;
};
