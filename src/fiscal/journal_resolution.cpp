#include "fiscal/journal_resolution.h"

#include "common/number_format.h"
#include "fiscal/server_context.h"

#include <set>

namespace {

// A registrar that signed this many documents since the entry was opened is not looked
// through document by document; the entry waits for the operator.
constexpr qint64 kMaxLookups = 1000;

bool matches(const journal::Entry& entry, const FiscalDocument& document) {
    return document.kind == entry.documentKind &&
           (entry.operationType == 0 || document.operationType == entry.operationType) &&
           (!entry.total || document.total == *entry.total);
}

const QString kNoRecordedDocument =
    QStringLiteral("в журнале нет номера последнего документа ФН до закрытия");

Resolution cannotAsk(const QString& reason) {
    return {Resolution::Outcome::CannotAsk, {}, reason};
}

bool blocksPrinting(const journal::Entry& entry) {
    return entry.isOpen() && entry.lastDocument.has_value();
}

} // namespace

Resolution resolveJournalEntry(const journal::Entry& entry, FiscalStorage& storage) {
    if (!entry.lastDocument) {
        return cannotAsk(kNoRecordedDocument);
    }
    QString error;
    const std::optional<FiscalStorageStatus> status = storage.status(&error);
    if (!status) {
        return cannotAsk(error);
    }
    if (!entry.fiscalStorage.isEmpty() && status->serial != entry.fiscalStorage) {
        return cannotAsk("на кассе ФН № " + status->serial + ", документ отправлен в ФН № " +
                         entry.fiscalStorage);
    }
    if (status->lastDocument < *entry.lastDocument) {
        return cannotAsk("последний документ ФН № " + QString::number(status->lastDocument) +
                         " раньше записанного № " + QString::number(*entry.lastDocument));
    }
    if (status->lastDocument - *entry.lastDocument > kMaxLookups) {
        return cannotAsk("после записанного документа ФН подписано больше " +
                         QString::number(kMaxLookups) + " документов");
    }
    for (qint64 n = *entry.lastDocument + 1; n <= status->lastDocument; ++n) {
        const DocumentLookup lookup = storage.findDocument(n);
        switch (lookup.outcome) {
        case DocumentLookup::Outcome::Unavailable:
            return cannotAsk(lookup.error);
        case DocumentLookup::Outcome::Missing:
            return cannotAsk("ФН не выдаёт документ № " + QString::number(n));
        case DocumentLookup::Outcome::Found:
            if (matches(entry, lookup.document)) {
                return {Resolution::Outcome::Printed, lookup.document, {}};
            }
            break;
        }
    }
    return {Resolution::Outcome::NotPrinted, {}, {}};
}

void PrintJournalResolver::registerKind(const QString& kind, Handler handler) {
    m_handlers[kind] = std::move(handler);
}

const PrintJournalResolver::Handler* PrintJournalResolver::handler(const QString& kind) const {
    const auto it = m_handlers.find(kind);
    return it == m_handlers.end() ? nullptr : &it->second;
}

QString PrintJournalResolver::describe(const journal::Entry& entry) const {
    const Handler* h = handler(entry.kind);
    return h && h->describe ? h->describe(entry) : entry.kind + " " + entry.key;
}

Resolution PrintJournalResolver::record(ServerContext& ctx, const journal::Entry& entry,
                                        Resolution resolution) {
    const QString who = "Касса № " + QString::number(entry.registrar) + ". " + describe(entry);
    switch (resolution.outcome) {
    case Resolution::Outcome::Printed: {
        const FiscalDocument& d = resolution.document;
        journal::SignedDocument signedDocument;
        signedDocument.documentNumber = d.number;
        signedDocument.fiscalSign = d.fiscalSign;
        signedDocument.dateTime = d.dateTime;
        if (!journal::markPrinted(ctx.sql(), entry.id, signedDocument)) {
            resolution = cannotAsk("не удалось записать журнал печати");
            break;
        }
        ctx.logLine(who + " найден в ФН: ФД № " + QString::number(d.number) + " от " +
                    fmt::formatDateTime(d.dateTime) + ". Повторно не печатаем");
        return resolution;
    }
    case Resolution::Outcome::NotPrinted:
        if (!journal::remove(ctx.sql(), entry.id)) {
            resolution = cannotAsk("не удалось записать журнал печати");
            break;
        }
        ctx.logLine(who + " не найден в ФН: документ не пробит");
        return resolution;
    case Resolution::Outcome::CannotAsk:
        break;
    }
    ctx.logLine(who + " - не удалось проверить в ФН: " + resolution.reason +
                ". Повторим при следующем опросе");
    return resolution;
}

Resolution PrintJournalResolver::settle(ServerContext& ctx, const journal::Entry& entry,
                                        FiscalStorage& storage) {
    return record(ctx, entry, resolveJournalEntry(entry, storage));
}

void PrintJournalResolver::finish(ServerContext& ctx, const journal::Entry& entry) const {
    if (const Handler* h = handler(entry.kind); h && h->finish) {
        h->finish(ctx, entry);
    }
}

bool PrintJournalResolver::resolveRegistrar(ServerContext& ctx, int num) {
    const std::vector<journal::Entry> entries = journal::liveEntries(ctx.sql(), num);
    if (entries.empty()) {
        return true;
    }
    std::vector<journal::Entry> toFinish;
    std::vector<journal::Entry> neverSigned;
    {
        std::unique_ptr<FiscalStorage> storage;
        QString unreachable;
        bool reached = false;
        for (const journal::Entry& entry : entries) {
            if (!entry.isOpen()) {
                toFinish.push_back(entry);
                continue;
            }
            Resolution resolution;
            if (!entry.lastDocument) {
                resolution = record(ctx, entry, cannotAsk(kNoRecordedDocument));
            } else {
                if (!reached) {
                    storage = openFiscalStorage(ctx, num, &unreachable);
                    reached = true;
                }
                resolution = storage ? settle(ctx, entry, *storage)
                                     : record(ctx, entry, cannotAsk(unreachable));
            }
            if (resolution.outcome == Resolution::Outcome::Printed) {
                if (const auto updated = journal::find(ctx.sql(), entry.id)) {
                    toFinish.push_back(*updated);
                }
            } else if (resolution.outcome == Resolution::Outcome::NotPrinted) {
                neverSigned.push_back(entry);
            }
        }
    } // the registrar is released before any handler runs
    for (const journal::Entry& entry : neverSigned) {
        if (const Handler* h = handler(entry.kind); h && h->notPrinted) {
            h->notPrinted(ctx, entry);
        }
    }
    for (const journal::Entry& entry : toFinish) {
        finish(ctx, entry);
    }
    for (const journal::Entry& entry : journal::liveEntries(ctx.sql(), num)) {
        if (blocksPrinting(entry)) {
            return false;
        }
    }
    return true;
}

void PrintJournalResolver::resolveAll(ServerContext& ctx) {
    std::set<int> registrars;
    std::vector<int> order;
    for (const journal::Entry& entry : journal::liveEntries(ctx.sql())) {
        if (registrars.insert(entry.registrar).second) {
            order.push_back(entry.registrar);
        }
    }
    if (order.empty()) {
        return;
    }
    ctx.logLine("Проверка незавершённых документов в ФН");
    for (int num : order) {
        resolveRegistrar(ctx, num);
    }
}
