/*
 * Renders server status and receipt counters as Prometheus text: each family gets its HELP and
 * TYPE lines, followed by its samples. Writer collects the text in one buffer. counters() and
 * perRegistrar() write one labelled sample per key or registrar. perRegistrar() skips registrars
 * whose value is unknown, so a missing reading yields no sample rather than a zero. The undecided
 * journal counts and the answer-time histogram are built inline at the end.
 */
#include "app/metrics_text.h"

#include <map>
#include <optional>

namespace {

// Appends to one buffer in call order, so a family's header must be written before its samples.
class Writer {
public:
    void family(const char* name, const char* type, const char* help) {
        m_text += QByteArray("# HELP ") + name + ' ' + help + '\n';
        m_text += QByteArray("# TYPE ") + name + ' ' + type + '\n';
    }
    // labels is the text inside the braces, already in name="value" form; empty labels give a bare
    // "name value" line.
    void sample(const QByteArray& name, const QByteArray& labels, const QByteArray& value) {
        m_text += name;
        if (!labels.isEmpty()) {
            m_text += '{' + labels + '}';
        }
        m_text += ' ' + value + '\n';
    }
    void sample(const QByteArray& name, const QByteArray& labels, qint64 value) {
        sample(name, labels, QByteArray::number(value));
    }
    QByteArray text() const { return m_text; }

private:
    QByteArray m_text;
};

QByteArray registrarLabel(int num) {
    return "registrar=\"" + QByteArray::number(num) + '"';
}

void counters(Writer& w, const char* name, const char* help,
              const std::map<std::pair<int, QString>, qint64>& values) {
    w.family(name, "counter", help);
    // std::map iterates in key order, so samples come out sorted by registrar number and then by
    // source.
    for (const auto& [labels, value] : values) {
        w.sample(name, registrarLabel(labels.first) + ",source=\"" + labels.second.toLatin1() + '"',
                 value);
    }
}

// One sample per registrar whose value is known.
template <class F>
void perRegistrar(Writer& w, const ServerStatus& status, const char* name, const char* help,
                  F valueOf) {
    w.family(name, "gauge", help);
    for (const RegistrarStatus& r : status.registrars) {
        // A nullopt from valueOf drops this registrar's sample for the family.
        if (const std::optional<qint64> value = valueOf(r)) {
            w.sample(name, registrarLabel(r.num), *value);
        }
    }
}

// A value counts only from a registrar that answered; otherwise no sample is written, so an
// unreachable registrar does not show as having paper.
std::optional<qint64> answered(const RegistrarStatus& r, qint64 value) {
    if (!r.reading || !r.reading->reachable) {
        return std::nullopt;
    }
    return value;
}

} // namespace

QByteArray metricsText(const ServerStatus& status, const receipt_counters::Counts& counts) {
    Writer w;
    counters(w, "tamblo_receipts_printed_total", "Receipts printed and stored.", counts.printed);
    counters(w, "tamblo_receipt_failures_total", "Receipt print attempts answered with an error.",
             counts.failed);

    w.family("tamblo_queue_depth", "gauge", "Receipts waiting in the deferred queue.");
    w.sample("tamblo_queue_depth", {}, status.queueDepth);
    w.family("tamblo_files_waiting", "gauge", "Input files waiting in the input folder.");
    w.sample("tamblo_files_waiting", "kind=\"receipt\"", status.filesWaiting.receipts);
    w.sample("tamblo_files_waiting", "kind=\"report\"", status.filesWaiting.reports);
    w.sample("tamblo_files_waiting", "kind=\"correction\"", status.filesWaiting.corrections);
    w.sample("tamblo_files_waiting", "kind=\"order\"", status.filesWaiting.orders);

    perRegistrar(w, status, "tamblo_registrar_up",
                 "1 when the registrar answered when it was last asked.",
                 [](const RegistrarStatus& r) -> std::optional<qint64> {
                     // With no reading there is no sample; a reading marked unreachable gives 0.
                     if (!r.reading) {
                         return std::nullopt;
                     }
                     return r.reading->reachable ? 1 : 0;
                 });
    perRegistrar(w, status, "tamblo_shift_age_seconds",
                 "How long the open shift has run; 0 while the shift is closed.",
                 [&status](const RegistrarStatus& r) -> std::optional<qint64> {
                     if (!r.reading || !r.reading->reachable || !r.reading->shiftOpen) {
                         return std::nullopt;
                     }
                     // shiftOpen is optional: an unknown state gives no sample (see the check
                     // above), and a known closed shift gives 0.
                     if (!*r.reading->shiftOpen) {
                         return 0;
                     }
                     return r.shiftAgeSecs(status.collectedAt);
                 });
    perRegistrar(
        w, status, "tamblo_fiscal_storage_days_left", "Days until the fiscal storage expires.",
        [&status](const RegistrarStatus& r) { return r.fnDaysLeft(status.collectedAt.date()); });
    perRegistrar(w, status, "tamblo_paper_out", "1 when the registrar reports no paper.",
                 [](const RegistrarStatus& r) {
                     return answered(
                         r, r.reading && r.reading->paper == RegistrarReading::Paper::Out ? 1 : 0);
                 });
    // Every listed registrar starts at 0, so one with no undecided documents still gets a sample.
    // A document naming a registrar that is not listed adds its own key through operator[].
    std::map<int, qint64> undecided;
    for (const RegistrarStatus& r : status.registrars) {
        undecided[r.num] = 0;
    }
    for (const UndecidedDocument& u : status.undecided) {
        ++undecided[u.registrar];
    }
    w.family("tamblo_journal_undecided", "gauge",
             "Documents the registrar was sent whose fate its fiscal storage has not told yet.");
    for (const auto& [num, value] : undecided) {
        w.sample("tamblo_journal_undecided", registrarLabel(num), value);
    }

    w.family("tamblo_print_seconds", "histogram",
             "Time from a receipt's arrival to its answer, of the receipts printed.");
    for (size_t i = 0; i < receipt_counters::kAnswerBuckets.size(); ++i) {
        w.sample("tamblo_print_seconds_bucket",
                 "le=\"" + QByteArray::number(receipt_counters::kAnswerBuckets[i]) + '"',
                 counts.answerBuckets[i]);
    }
    // The +Inf bucket carries answerCount, the same total written as _count below.
    w.sample("tamblo_print_seconds_bucket", "le=\"+Inf\"", counts.answerCount);
    // answerSumMs is kept in milliseconds and written as seconds with three decimals: 12345 ms
    // becomes 12.345.
    w.sample("tamblo_print_seconds_sum", {},
             QByteArray::number(double(counts.answerSumMs) / 1000.0, 'f', 3));
    w.sample("tamblo_print_seconds_count", {}, counts.answerCount);
    return w.text();
}
