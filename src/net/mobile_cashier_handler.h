#pragma once

#include "net/http_message.h"
#include "net/password_throttle.h"

class IntakeWriter;
class MonitorLog;

// The mobile cashier server's requests, all POST, status 200:
//   "/goods"     the goods catalogue, one line per row ("code|Naim|EdIzm|Price|Ost|BarCode",
//                each ended by CR alone); without a body, no list.
//   "/autorize"  the trimmed body is a cashier's password: "name;noClosePodbor;summPosition;
//                registrar;" for a known one, else "result_Error". The password never reaches
//                the log. After PasswordThrottle::kMaxFailures wrong passwords from one address
//                within a minute, its tries are answered "result_Error" unchecked for a minute
//                (one log line); tries being checked count as wrong until they prove right, so
//                no more are checked however many come at once.
//   "/checkMOB"  one receipt as records separated by ";" and fields by "|": header first, its
//                goods right after it, a closing record ("end" and the sixteen payments)
//                somewhere after them. Stored whole in the deferred queue: "result_OK", or
//                "result_Error" and nothing stored (logged when the receipt can never print
//                on the registrar it names).
//   other paths  "result_Error".
// "/goods" and "/autorize" answer as form data in UTF-8. Other methods get no body of the
// handler's own.
//
// Thread-safe; the writer and the log must outlive it.
class MobileCashierHandler final : public HttpHandler {
public:
    MobileCashierHandler(IntakeWriter* writer, MonitorLog* log);
    HttpResponse handle(const HttpRequest& request) override;

private:
    HttpResponse goods(const HttpRequest& request);
    HttpResponse autorize(const HttpRequest& request);
    HttpResponse checkMob(const HttpRequest& request);
    void noteWrongPassword(const QString& address);

    IntakeWriter* m_writer;
    MonitorLog* m_log;
    PasswordThrottle m_throttle;
};
