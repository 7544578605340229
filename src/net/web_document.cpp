#include "net/web_document.h"

#include "common/number_format.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json; // keeps member order, which gives the values their meaning

const std::string kRequestId = "requestId";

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

std::optional<QString> valueText(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string:
        return QString::fromStdString(value.get<std::string>());
    case Json::value_t::number_integer:
        return QString::number(value.get<qint64>());
    case Json::value_t::number_unsigned:
        return QString::number(value.get<quint64>());
    case Json::value_t::number_float:
        return fmt::formatDouble(value.get<double>());
    case Json::value_t::boolean:
        return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
    case Json::value_t::null:
        return QString();
    default:
        return std::nullopt;
    }
}

// The values of each object of member `name`; an absent member gives none.
bool readArray(const Json& document, const char* name, bool isHead, QList<QStringList>* out,
               std::optional<QString>* requestId, QString* error) {
    const auto member = document.find(name);
    if (member == document.end()) {
        return true;
    }
    if (!member->is_array()) {
        *error = QStringLiteral("\"%1\" не массив").arg(QLatin1String(name));
        return false;
    }
    for (const Json& object : *member) {
        if (!object.is_object()) {
            *error = QStringLiteral("элемент \"%1\" не объект").arg(QLatin1String(name));
            return false;
        }
        QStringList values;
        for (const auto& [key, value] : object.items()) {
            if (isHead && key == kRequestId) {
                if (!value.is_string()) {
                    *error = QStringLiteral("requestId не строка");
                    return false;
                }
                if (!*requestId) {
                    *requestId = QString::fromStdString(value.get<std::string>());
                }
                continue;
            }
            const std::optional<QString> text = valueText(value);
            if (!text) {
                *error = QStringLiteral("значение %1 в \"%2\" не простое")
                             .arg(values.size() + 1)
                             .arg(QLatin1String(name));
                return false;
            }
            values << *text;
        }
        out->append(values);
    }
    return true;
}

} // namespace

std::optional<WebDocument> parseWebDocument(const QByteArray& body, QString* error) {
    if (nestingDepth(body) > kMaxJsonDepth) {
        *error = QStringLiteral("слишком глубокая вложенность JSON");
        return std::nullopt;
    }
    const Json document = Json::parse(body.constBegin(), body.constEnd(), nullptr,
                                      /*allow_exceptions=*/false);
    if (document.is_discarded()) {
        *error = QStringLiteral("тело запроса не JSON");
        return std::nullopt;
    }
    if (!document.is_object()) {
        *error = QStringLiteral("JSON не объект");
        return std::nullopt;
    }
    WebDocument result;
    std::optional<QString> unused;
    if (!readArray(document, "head", true, &result.head, &result.requestId, error) ||
        !readArray(document, "goods", false, &result.goods, &unused, error) ||
        !readArray(document, "end", false, &result.end, &unused, error) ||
        !readArray(document, "report", false, &result.report, &unused, error)) {
        return std::nullopt;
    }
    return result;
}
