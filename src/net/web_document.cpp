#include "net/web_document.h"

#include "common/number_format.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// The deepest nesting of arrays and objects, counted on the bytes (brackets inside strings do
// not count). Stops counting once past the limit.
int nestingDepth(const QByteArray& body) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : body) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > kMaxJsonDepth) {
                return deepest;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

// The positions each kind of record has; values after them mean nothing.
constexpr int kHeadValues = 9;
constexpr int kGoodsValues = 11;
constexpr int kEndValues = 16;
constexpr int kReportValues = 2;

// Reads the document as it streams by, in document order, without building a tree: a request
// is stored at once, and the values are wanted only as texts by position.
//   depth 1  the document object; its members name the arrays
//   depth 2  an array of records ("head", "goods", "end", "report")
//   depth 3  a record object
//   depth 4  a value
// Members with other names, and values beyond a record's positions, are passed over whatever
// they hold.
class DocumentReader final : public nlohmann::json_sax<Json> {
public:
    explicit DocumentReader(WebDocument* out)
        : m_out(out) {}

    QString error() const { return m_error; }

    bool null() override { return value(QString()); }
    bool boolean(bool v) override {
        return value(v ? QStringLiteral("true") : QStringLiteral("false"));
    }
    bool number_integer(number_integer_t v) override { return value(QString::number(v)); }
    bool number_unsigned(number_unsigned_t v) override { return value(QString::number(v)); }
    bool number_float(number_float_t v, const string_t&) override {
        return value(fmt::formatDouble(v));
    }
    bool string(string_t& v) override {
        if (m_inRequestId) {
            m_inRequestId = false;
            if (!m_out->requestId) {
                m_out->requestId = QString::fromStdString(v);
            }
            return true;
        }
        return value(QString::fromStdString(v));
    }
    bool binary(binary_t&) override { return fail(QStringLiteral("недопустимое значение")); }

    bool start_object(std::size_t) override { return open(true); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(false); }
    bool end_array() override { return close(); }

    bool key(string_t& name) override {
        if (m_depth == 1) {
            m_records = recordsNamed(name);
            m_positions = positionsOf(m_records);
        } else if (m_depth == 3 && m_records == &m_out->head && name == "requestId") {
            m_inRequestId = true;
        }
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return fail(QStringLiteral("тело запроса не JSON"));
    }

private:
    QList<QStringList>* recordsNamed(const std::string& name) const {
        if (name == "head") {
            return &m_out->head;
        }
        if (name == "goods") {
            return &m_out->goods;
        }
        if (name == "end") {
            return &m_out->end;
        }
        if (name == "report") {
            return &m_out->report;
        }
        return nullptr; // a member of no meaning
    }

    int positionsOf(const QList<QStringList>* records) const {
        if (records == &m_out->head) {
            return kHeadValues;
        }
        if (records == &m_out->goods) {
            return kGoodsValues;
        }
        return records == &m_out->end ? kEndValues : kReportValues;
    }

    bool skipping() const {
        return (m_depth >= 2 && m_records == nullptr) || (m_passFrom > 0 && m_depth >= m_passFrom);
    }

    // A value of the record being read takes the next position; false when it lies beyond
    // the record's positions.
    bool takesPosition() { return ++m_position <= m_positions; }

    bool open(bool object) {
        ++m_depth;
        if (m_depth == 1) {
            return object || fail(QStringLiteral("JSON не объект"));
        }
        if (skipping()) {
            return true;
        }
        if (m_depth == 2) {
            return !object || fail(QStringLiteral("записи не массив"));
        }
        if (m_depth == 3) {
            if (!object) {
                return fail(QStringLiteral("запись не объект"));
            }
            m_records->append(QStringList());
            m_position = 0;
            return true;
        }
        if (m_inRequestId) {
            return fail(QStringLiteral("requestId не строка"));
        }
        if (!takesPosition()) {
            m_passFrom = m_depth; // beyond the positions: passed over, whatever it holds
            return true;
        }
        return fail(QStringLiteral("значение не простое"));
    }

    bool close() {
        if (m_depth == m_passFrom) {
            m_passFrom = 0;
        }
        if (m_depth == 2) {
            m_records = nullptr;
        }
        --m_depth;
        return true;
    }

    bool value(QString text) {
        if (m_inRequestId) {
            return fail(QStringLiteral("requestId не строка"));
        }
        if (m_depth == 0) {
            return fail(QStringLiteral("JSON не объект"));
        }
        if (m_depth == 1) {
            return m_records == nullptr || fail(QStringLiteral("записи не массив"));
        }
        if (skipping()) {
            return true;
        }
        if (m_depth == 2) {
            return fail(QStringLiteral("запись не объект"));
        }
        if (takesPosition()) {
            m_records->back().append(std::move(text));
        }
        return true;
    }

    bool fail(const QString& reason) {
        if (m_error.isEmpty()) {
            m_error = reason;
        }
        return false;
    }

    WebDocument* m_out;
    QList<QStringList>* m_records = nullptr; // the array being read; null for other members
    int m_positions = 0;                     // of its records
    int m_position = 0;                      // values of the record being read so far
    int m_passFrom = 0;                      // the depth of a value being passed over, 0 when none
    int m_depth = 0;
    bool m_inRequestId = false;
    QString m_error;
};

} // namespace

std::optional<WebDocument> parseWebDocument(const QByteArray& body, QString* error) {
    if (nestingDepth(body) > kMaxJsonDepth) {
        *error = QStringLiteral("слишком глубокая вложенность JSON");
        return std::nullopt;
    }
    WebDocument document;
    DocumentReader reader(&document);
    if (!Json::sax_parse(body.constBegin(), body.constEnd(), &reader)) {
        *error = reader.error().isEmpty() ? QStringLiteral("тело запроса не JSON") : reader.error();
        return std::nullopt;
    }
    return document;
}
