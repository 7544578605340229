/*
 * Builds the tax-system report as a list of text lines, then prints it on a Shtrih-M registrar.
 * composeTaxReport parses the shift and date and reads the tax systems in nn order. It prepares
 * one HeadCheck query once, then rebinds the receipt type and tax code for each section and
 * system, summing SummCheck per pair. printTaxReport turns away other makes and composes the whole
 * report before touching the registrar. It then sends the lines through printLines inside
 * runOnShtrihRegistrar under the admin password.
 */
#include "exchange/tax_report.h"

#include "common/number_format.h"
#include "db/sql_util.h"
#include "exchange/report_registrar.h"

#include <QSqlQuery>

namespace {

using namespace sqlutil;

// tempSQL: the receipts of one registrar, receipt type, shift and tax system dated on or
// after a day; the report adds up their totals.
const QString kTempSQL = QStringLiteral(
    R"(SELECT "NumPos", "TypeCheck", "DateCheck", "NumSession", "typeTax", "SummCheck"
       FROM "HeadCheck"
       WHERE "NumPos" = :sel_num_pos AND "TypeCheck" = :sel_type_check
         AND "DateCheck" >= :sel_date AND "NumSession" = :sel_num_session
         AND "typeTax" = :sel_type_tax)");

// receiptType selects the section's rows. With totalAlways set, the section prints its total even
// when it is zero; otherwise a zero total prints "Нет" instead.
struct Section {
    const char* heading;
    int receiptType; // as HeadCheck stores it
    bool totalAlways;
};

// Print order follows this array; only sales always show a total line.
constexpr Section kSections[] = {
    {"Продажи:", 0, true},
    {"Возвраты продаж:", 2, false},
    {"Покупки:", 1, false},
    {"Возвраты покупок:", 3, false},
};

struct TaxSystem {
    int code;
    QString naim;
};

// Rows come in nn order. An empty table gives an empty list, so sales print a zero total and the
// other sections "Нет".
std::optional<std::vector<TaxSystem>> taxSystems(const QSqlDatabase& db, QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!prepare(q, QStringLiteral(R"(SELECT "code", "naim" FROM "typetax" ORDER BY "nn")"),
                 error) ||
        !exec(q, error)) {
        return std::nullopt;
    }
    std::vector<TaxSystem> systems;
    while (q.next()) {
        systems.push_back({toInt(q.value(0)), toText(q.value(1))});
    }
    return systems;
}

// DBSumList1 over tempSQL: the sum of SummCheck of the rows the parameters select.
std::optional<Money> sumOf(QSqlQuery& tempSQL, QString* error) {
    // Re-executes the prepared query with whatever values are bound now; a bound value stays bound
    // across executions, so callers rebind only what changes.
    if (!exec(tempSQL, error)) {
        return std::nullopt;
    }
    Money sum;
    while (tempSQL.next()) {
        // Column 5 is SummCheck, taken as integer money units; rows of 1500 and 2500 units sum to
        // 4000.
        sum += Money::fromUnits(toInt64(tempSQL.value(5)));
    }
    return sum;
}

// The amount line is the formatted sum prefixed with "=".
QString amount(Money sum) {
    return "=" + fmt::formatMoney(sum);
}

// Sends the lines to the registrar the driver has current; stops at the first line the
// registrar refuses. 0, or the refusing call's code with its text in *error.
int printLines(ShtrihDriver& drv, const QList<TaxReportLine>& lines, QString* error) {
    auto& p = drv.props();
    int code = 0;
    for (const TaxReportLine& line : lines) {
        p.StringforPrinting = line.text;
        // Heading lines go through PrintStringWithFont with FontType set; plain lines use
        // PrintString.
        if (line.heading) {
            p.FontType = 2;
            code = drv.PrintStringWithFont();
        } else {
            code = drv.PrintString();
        }
        if (code != 0) {
            break;
        }
    }
    // Feed and cut run only when every line printed; a refused line skips both.
    if (code == 0) {
        p.StringQuantity = 6;
        code = drv.FeedDocument();
    }
    if (code == 0) {
        code = drv.CutCheck();
    }
    // The error text names whichever call failed first, whether a line, the feed or the cut.
    if (code != 0) {
        drv.ReadErrorDescription();
        *error = QString::number(code) + " " + p.ErrorDescription.trimmed();
    }
    return code;
}

} // namespace

std::optional<QList<TaxReportLine>> composeTaxReport(const QSqlDatabase& db, const PosRecord& pos,
                                                     const QString& shift, const QString& date,
                                                     QString* error) {
    // The shift must parse as an integer. It is printed later in its original text, as is the
    // date, which is trimmed only for parsing.
    const std::optional<int> shiftNumber = fmt::parseInt(shift);
    if (!shiftNumber) {
        *error = "Ошибка формата чека. Не определяется номер смены - \"" + shift + "\"";
        return std::nullopt;
    }
    const QDate from = fmt::parseDate(date.trimmed());
    if (!from.isValid()) {
        *error = "Ошибка формата чека. Не определяется дата - \"" + date + "\"";
        return std::nullopt;
    }
    const std::optional<std::vector<TaxSystem>> systems = taxSystems(db, error);
    if (!systems) {
        return std::nullopt;
    }
    QSqlQuery tempSQL(db);
    tempSQL.setForwardOnly(true);
    if (!prepare(tempSQL, kTempSQL, error)) {
        return std::nullopt;
    }
    // These three parameters hold for the whole report; the receipt type and tax code are rebound
    // inside the loops.
    tempSQL.bindValue(QStringLiteral(":sel_num_pos"), pos.num);
    tempSQL.bindValue(QStringLiteral(":sel_date"), fmt::storageDate(from));
    tempSQL.bindValue(QStringLiteral(":sel_num_session"), *shiftNumber);

    const auto plain = [](const QString& text) { return TaxReportLine{text, false}; };
    const auto heading = [](const QString& text) { return TaxReportLine{text, true}; };
    QList<TaxReportLine> lines{plain("Отчёт по системам налогообложения"),
                               plain(" "),
                               plain("ЗН ККТ:" + QString::number(pos.NumProizv)),
                               plain("Дата:" + date),
                               plain("Смена:" + shift),
                               plain("ИНН:" + QString::number(pos.INN))};
    // Example: sales with system A at 1000 units and B at zero print the heading, A's name, its
    // amount and a blank line, leaving out B. After them come a blank line, the "Итого:" heading,
    // the amount of 1000 and a blank line.
    for (const Section& section : kSections) {
        lines << heading(QString::fromUtf8(section.heading));
        tempSQL.bindValue(QStringLiteral(":sel_type_check"), section.receiptType);
        Money total;
        for (const TaxSystem& system : *systems) {
            tempSQL.bindValue(QStringLiteral(":sel_type_tax"), system.code);
            const std::optional<Money> sum = sumOf(tempSQL, error);
            // One failing sum drops the whole report, along with the lines already composed.
            if (!sum) {
                return std::nullopt;
            }
            if (!sum->isZero()) {
                lines << plain(system.naim) << plain(amount(*sum)) << plain(" ");
            }
            total += *sum;
        }
        if (section.totalAlways || !total.isZero()) {
            lines << plain(" ") << heading("Итого:") << plain(amount(total)) << plain(" ");
        } else {
            lines << plain("Нет") << plain(" ");
        }
    }
    return lines;
}

void printTaxReport(ServerContext& ctx, const PosRecord& pos, const QString& shift,
                    const QString& date) {
    const QString who = "Касса № " + QString::number(pos.num) + ". ";
    // Make 2 is logged as ATOL and skipped; only make 1 goes on to printing.
    if (pos.type_pos == 2) {
        ctx.logLine(who + "Отчёт по системам налогообложения на кассах Атол не печатается");
        return;
    }
    if (pos.type_pos != 1) {
        ctx.logLine(who + "Неизвестный производитель кассы - " + QString::number(pos.type_pos) +
                    ". Отчёт по системам налогообложения не напечатан");
        return;
    }
    QString error;
    // Composed whole before the registrar is touched: a bad field or a failing database
    // prints nothing rather than half a report.
    const std::optional<QList<TaxReportLine>> lines =
        composeTaxReport(ctx.sql(), pos, shift, date, &error);
    if (!lines) {
        ctx.logLine(error);
        ctx.logLine(who + "Отчёт по системам налогообложения не напечатан");
        return;
    }
    runOnShtrihRegistrar(
        ctx, pos,
        [&](ShtrihDriver& drv) {
            // printLines sets no password, so the admin password is put in before any line is
            // sent.
            drv.props().password = ctx.adminPassword();
            // A refusal leaves whatever lines were already printed on paper; only a log line
            // reports the partial report.
            if (printLines(drv, *lines, &error) != 0) {
                ctx.logLine(who + "Отчёт по системам налогообложения напечатан не полностью - " +
                            error);
            }
        },
        [&](const QString& failure) {
            // An empty failure text is logged as not being able to make the registrar current; any
            // other text is logged as a print error.
            ctx.logLine(failure.isEmpty()
                            ? "Не смогли установить кассу текущей - " + pos.NaimLogical
                            : who + "Ошибка печати отчёта по системам налогообложения - " +
                                  failure);
        });
}
