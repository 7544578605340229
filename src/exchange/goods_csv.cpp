/*
 * Parses a goods list into GoodsRecord rows. textLines settles the encoding and splits the lines,
 * the first non-empty line fixes the separator, and each later line is split, checked and
 * converted in file order. The first fault ends the parse with nullopt and a message naming the
 * line, and the rows built so far are dropped.
 */
#include "exchange/goods_csv.h"

#include "common/cp1251.h"
#include "common/number_format.h"
#include "exchange/receipt_file.h"

#include <QStringDecoder>

namespace {

constexpr int kColumns = 6;
constexpr int kNameLength = 100;
constexpr int kUnitLength = 10;
constexpr int kBarCodeLength = 50;

// The decode only tests validity. Valid UTF-8 goes to receiptFileLines as it stands; anything else
// is decoded as Windows-1251 and re-encoded to UTF-8 first, so receiptFileLines always gets UTF-8
// bytes.
QStringList textLines(const QByteArray& content) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(content);
    if (!utf8.hasError()) {
        return receiptFileLines(content);
    }
    return receiptFileLines(cp1251::decode(content).toUtf8());
}

// Semicolon wins over tab and tab over comma, so "1;Хлеб, белый;шт" splits at ';' and keeps the
// comma inside the name.
QChar separatorOf(const QString& line) {
    if (line.contains(u';')) {
        return u';';
    }
    if (line.contains(u'\t')) {
        return u'\t';
    }
    return u',';
}

// An empty field counts as zero. A point becomes a decimal comma only when the text has no comma,
// so "12.50" is read as "12,50"; text that already holds a comma goes to parseMoney unchanged.
std::optional<Money> parseAmount(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return Money();
    }
    QString normalised = trimmed;
    if (!normalised.contains(u',')) {
        normalised.replace(u'.', u',');
    }
    return fmt::parseMoney(normalised);
}

} // namespace

std::optional<std::vector<GoodsRecord>> parseGoodsCsv(const QByteArray& content, QString* error) {
    const QStringList lines = textLines(content);
    std::vector<GoodsRecord> rows;
    QChar separator;
    bool first = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.trimmed().isEmpty()) {
            continue;
        }
        if (separator.isNull()) {
            separator = separatorOf(line);
        }
        const QStringList f = splitFields(line, separator);
        const QString where = QStringLiteral("строка %1: ").arg(i + 1);
        auto fail = [&](const QString& why) {
            *error = where + why;
            return std::nullopt;
        };
        const std::optional<qint64> code = fmt::parseInt64(f.value(0));
        // Only the first non-empty line may be a header; a later line without a numeric code fails
        // below.
        if (first && !code) {
            first = false;
            continue; // a header
        }
        first = false;
        // Fewer columns are allowed: QStringList::value gives an empty string for a missing one,
        // so a missing price or stock reads as zero.
        if (f.size() > kColumns) {
            return fail(QStringLiteral("больше %1 полей (код, наименование, ед.изм., цена, "
                                       "остаток, штрихкод)")
                            .arg(kColumns));
        }
        if (!code || *code < 0) {
            return fail(QStringLiteral("код товара - не целое число: \"%1\"").arg(f.value(0)));
        }
        GoodsRecord g;
        g.code = *code;
        g.Naim = f.value(1).trimmed();
        g.EdIzm = f.value(2).trimmed();
        g.BarCode = f.value(5).trimmed();
        if (g.Naim.isEmpty()) {
            return fail(QStringLiteral("нет наименования товара"));
        }
        if (g.Naim.size() > kNameLength) {
            return fail(QStringLiteral("наименование длиннее %1 символов").arg(kNameLength));
        }
        if (g.EdIzm.size() > kUnitLength) {
            return fail(QStringLiteral("единица измерения длиннее %1 символов").arg(kUnitLength));
        }
        if (g.BarCode.size() > kBarCodeLength) {
            return fail(QStringLiteral("штрихкод длиннее %1 символов").arg(kBarCodeLength));
        }
        const std::optional<Money> price = parseAmount(f.value(3));
        if (!price || *price < Money()) {
            return fail(QStringLiteral("цена - не число: \"%1\"").arg(f.value(3)));
        }
        const std::optional<Money> stock = parseAmount(f.value(4));
        if (!stock) {
            return fail(QStringLiteral("остаток - не число: \"%1\"").arg(f.value(4)));
        }
        g.Price = *price;
        g.Ost = *stock;
        rows.push_back(g);
    }
    return rows;
}
