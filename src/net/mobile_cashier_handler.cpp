/*
 * Answers the mobile cashier server's three POST paths: "/goods" lists the catalogue, "/autorize"
 * checks a password and returns the cashier's settings, and "/checkMOB" turns a body into a queued
 * receipt and stores it. All database work runs on the intake writer's thread, through read() for
 * lookups and store() for receipts, and each call blocks until the writer has done it. Every
 * password try passes through the shared throttle: admit() comes first, then exactly one of
 * passed() or failed(). Any fault, whether a refused value, a writer that is not running or a
 * database exception, ends as the plain error answer.
 */
#include "net/mobile_cashier_handler.h"

#include "common/clock.h"
#include "common/monitor_log.h"
#include "common/number_format.h"
#include "db/cashier_guard.h"
#include "db/goods_catalogue.h"
#include "db/ini_cashiers.h"
#include "net/intake_writer.h"
#include "net/mobile_receipt.h"
#include "net/receipt_values.h"

#include <exception>

namespace {

// The plain-text answer given for every fault and for any path the handler does not serve.
HttpResponse error() {
    return HttpResponse::text(kResultError);
}

// The form answers of "/goods" and "/autorize"; set whether or not a body follows.
HttpResponse formAnswer(const QString& body) {
    // The headers are assigned rather than added, so these two are the only headers of a form
    // answer.
    HttpResponse response = HttpResponse::text(body.toUtf8());
    response.headers = {{"Content-Type", "application/x-www-form-urlencoded; charset=UTF-8"},
                        {"Content-Encoding", "UTF-8"}};
    return response;
}

// One line per row, fields joined by "|" and each line ended by a lone CR; only the barcode is
// trimmed, so the name and unit go out as stored.
QString goodsList(const std::vector<GoodsRecord>& rows) {
    QString list;
    for (const GoodsRecord& g : rows) {
        list += QString::number(g.code) + u'|' + g.Naim + u'|' + g.EdIzm + u'|' +
                fmt::formatMoney(g.Price) + u'|' + fmt::formatMoney(g.Ost) + u'|' +
                g.BarCode.trimmed() + u'\r';
    }
    return list;
}

// Filled by a single read() call, so the cashier and its optional settings come from the same
// moment on the writer's connection.
struct Cashier {
    CashierRecord cashier;
    std::optional<IniCashierRecord> settings;
};

} // namespace

MobileCashierHandler::MobileCashierHandler(IntakeWriter* writer, MonitorLog* log)
    : m_writer(writer)
    , m_log(log) {}

// Anything other than POST is left unserved. read() throws when the writer is not running, and a
// failing query may also throw; both are caught here, so a fault and an unknown path get the same
// error answer.
HttpResponse MobileCashierHandler::handle(const HttpRequest& request) {
    if (request.method != "POST") {
        return HttpResponse::notServed();
    }
    try {
        if (request.path == "/goods") {
            return goods(request);
        }
        if (request.path == "/autorize") {
            return autorize(request);
        }
        if (request.path == "/checkMOB") {
            return checkMob(request);
        }
    } catch (const std::exception&) {
        // A database that cannot be read: the client gets the error answer, as for any fault.
    }
    return error();
}

// Only the presence of a body matters: its content is never read. The catalogue is loaded by
// loadGoods on the writer's thread.
HttpResponse MobileCashierHandler::goods(const HttpRequest& request) {
    if (request.bodyTooLarge) {
        return error();
    }
    if (!request.hasBody()) {
        return formAnswer({});
    }
    return formAnswer(goodsList(m_writer->read(&loadGoods)));
}

HttpResponse MobileCashierHandler::autorize(const HttpRequest& request) {
    // The answer is form data whatever comes of it.
    const HttpResponse refused = formAnswer(QString::fromLatin1(kResultError));
    if (request.bodyTooLarge) {
        return refused;
    }
    // Without a body, found stays empty. The request is still logged and refused, but it is
    // neither admitted nor counted as a wrong password.
    std::optional<Cashier> found;
    if (request.hasBody()) {
        // Admitted before the check, so that tries checked at once count against the limit.
        if (!m_throttle.admit(request.remoteAddress)) {
            return refused; // not checked, and not logged again
        }
        // A body that is not an integer counts as a wrong password. failed() also releases the
        // slot that admit() took.
        const std::optional<int> password =
            fmt::parseInt(QString::fromUtf8(request.body).trimmed());
        if (!password) {
            noteWrongPassword(request.remoteAddress);
            return refused;
        }
        // If the lookup throws, passed() gives back the admitted slot, so a database fault is not
        // counted as a guess. The exception then goes on to handle().
        try {
            found = m_writer->read([password](const QSqlDatabase& db) -> std::optional<Cashier> {
                const auto cashier = findCashierByPassword(db, *password);
                if (!cashier) {
                    return std::nullopt;
                }
                return Cashier{*cashier, findIniCashier(db, cashier->nn)};
            });
        } catch (...) {
            m_throttle.passed(request.remoteAddress); // not checked after all
            throw;
        }
        // A try that proved right is released here. A wrong one is released by failed(), reached
        // through noteWrongPassword() below.
        if (found) {
            m_throttle.passed(request.remoteAddress);
        }
    }
    // The time is logged for every try that gets this far, including bodiless ones; the password
    // itself is never written.
    m_log->append(fmt::formatDateTime(nowLocal()));
    if (!found) {
        if (request.hasBody()) {
            noteWrongPassword(request.remoteAddress);
        }
        return refused;
    }
    const QString name = found->cashier.FIO.trimmed();
    m_log->append(QStringLiteral("Авторизовался мобильный кассир:") + name);
    const std::optional<IniCashierRecord>& s = found->settings;
    // Example: cashier "Ivanova", noClosePodbor on, summPosition off, num_pos 3 gives
    // "Ivanova;1;0;3;". Without settings the answer is "Ivanova;0;0;;".
    const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
    const QString registrar = s && s->num_pos ? QString::number(*s->num_pos) : QString();
    return formAnswer(name + u';' + flag(s && s->noClosePodbor) + u';' +
                      flag(s && s->summPosition) + u';' + registrar + u';');
}

// Logs only when this failure is the one that shuts the address out, so a shutout gives one line
// however many tries follow.
void MobileCashierHandler::noteWrongPassword(const QString& address) {
    if (m_throttle.failed(address)) {
        m_log->append(QStringLiteral("Вход мобильных кассиров с адреса %1 закрыт на минуту: "
                                     "%2 неверных паролей за минуту")
                          .arg(address)
                          .arg(PasswordThrottle::kMaxFailures));
    }
}

// The arrival time is taken before any check, so the receipt's stored date and time are those of
// the request. Only Outcome::Stored is answered "result_OK".
HttpResponse MobileCashierHandler::checkMob(const HttpRequest& request) {
    const QDateTime arrival = nowLocal();
    if (request.bodyTooLarge) {
        return error();
    }
    if (!request.hasBody()) {
        m_log->append(QString::fromLatin1(kResultError));
        return error();
    }
    m_log->append(QStringLiteral("Получили данные с мобильной кассы."));
    const std::optional<ReceiptValues> values = mobileReceiptValues(request.body);
    if (!values) {
        return error();
    }
    QString reason;
    const std::optional<QueuedReceipt> receipt =
        queuedReceiptFrom(*values, ReceiptOrigin::Mobile, arrival, &reason);
    if (!receipt) {
        return error();
    }
    const IntakeWriter::Result stored = m_writer->store(*receipt);
    // Only a Refused receipt is logged with its reason; a Failed store just gets the error answer.
    if (stored.outcome == IntakeWriter::Outcome::Refused) {
        m_log->append(QStringLiteral("Чек с мобильной кассы не принят: ") + stored.error);
    }
    if (stored.outcome != IntakeWriter::Outcome::Stored) {
        return error();
    }
    m_log->append(QString::fromLatin1(kResultOk));
    return HttpResponse::text(kResultOk);
}
