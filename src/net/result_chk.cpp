/*
 * Builds and saves the answer file for a queued receipt once the registrar has printed it.
 * Save_result_chk picks the target folders from the receipt's web and mobile flags and the
 * settings, builds the content once with resultChkContent, and writes the same bytes under the
 * name from resultChkName into each folder. A failed write is logged and does not stop the other
 * folder.
 */
#include "net/result_chk.h"

#include "common/cp1251.h"
#include "common/file_write.h"
#include "common/number_format.h"
#include "common/text_escape.h"

#include <QDir>
#include <QStringList>

namespace {

// A missing value becomes the empty text, so its column stays empty between the bars, e.g. no
// typeTax gives "…|3||…".
QString text(const std::optional<int>& value) {
    return value ? QString::number(*value) : QString();
}

QString text(const std::optional<Money>& value) {
    return value ? fmt::formatMoney(*value) : QString();
}

// Values come from the sender's request: a line break in one would forge a line of the answer.
QString joined(const QStringList& values) {
    QStringList trimmed;
    trimmed.reserve(values.size());
    for (const QString& v : values) {
        trimmed << escapeControls(v.trimmed());
    }
    return trimmed.join(u'|');
}

} // namespace

QString resultChkName(const PrintedReceipt& printed) {
    return QString::number(printed.NumCheck) + u'_' + QString::number(printed.NumSession) +
           QStringLiteral(".chk");
}

QByteArray resultChkContent(const QueuedReceipt& queued, const PrintedReceipt& printed) {
    const QueuedHeadRow& h = queued.head;
    const QString typeCheck = QString::number(h.TypeCheck);
    QStringList lines;
    // The bool eShop flag is written as "1" or "0", not as "true"/"false".
    lines << joined({QString::number(h.nn), QString::number(h.NumPos), h.NumDoc, typeCheck,
                     h.EmailTelephone, h.eShop ? QStringLiteral("1") : QStringLiteral("0"),
                     QString::number(printed.NumCheck), fmt::formatDate(h.DateCheck),
                     fmt::formatTime(h.TimeCheck), fmt::formatMoney(printed.SummCheck),
                     QString::number(printed.NumSession), text(h.typeTax), text(h.cashier),
                     typeCheck, h.INN, h.Customer})
                 .trimmed();
    for (const QueuedGoodsRow& g : queued.goods) {
        lines << joined({g.code, g.Naim, fmt::formatMoney(g.KolVo), fmt::formatMoney(g.Price),
                         text(g.Otdel), text(g.Summa_disc), text(g.Summa), text(g.Nalog),
                         g.barcode});
    }
    QStringList payments;
    // One column per entry of Sum in its stored order, then the two totals, so the totals always
    // close the line.
    for (const std::optional<Money>& sum : queued.end.Sum) {
        payments << text(sum);
    }
    payments << fmt::formatMoney(queued.end.Summ_check)
             << fmt::formatMoney(queued.end.Summ_discount);
    lines << joined(payments);
    return cp1251::encodeLines(lines);
}

void Save_result_chk(ServerContext& ctx, const QueuedReceipt& queued,
                     const PrintedReceipt& printed) {
    // One copy of the settings, so both folder checks and the writes see the same record.
    const SettingsRecord settings = ctx.settings();
    QStringList folders;
    // A receipt flagged as both web and mobile gets a file in each folder; a folder setting of
    // only spaces counts as unset.
    if (queued.head.webCheck && !settings.CatWeb.trimmed().isEmpty()) {
        folders << settings.CatWeb;
    }
    if (queued.head.mobileCheck && !settings.CatMobile.trimmed().isEmpty()) {
        folders << settings.CatMobile;
    }
    // With no folder the content is never built.
    if (folders.isEmpty()) {
        return;
    }
    const QByteArray content = resultChkContent(queued, printed);
    for (const QString& folder : folders) {
        const QString path = QDir(folder).filePath(resultChkName(printed));
        QString error;
        // A failed write is logged with the path and the reason, and the loop goes on to the next
        // folder.
        if (!writeFileWhole(path, content, &error)) {
            ctx.logLine("Невозможно записать файл с результатом пробития чека.");
            ctx.logLine("Файл - " + QDir::toNativeSeparators(path) + ": " + error);
        }
    }
}
