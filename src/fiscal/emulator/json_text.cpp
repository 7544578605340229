#include "fiscal/emulator/json_text.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace emu_store {

QByteArray compactJson(const QJsonValue& value) {
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // A document holds an object or an array: a single value is made as the one item of an
    // array, whose brackets are then taken off.
    const QByteArray inArray = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return inArray.mid(1, inArray.size() - 2);
}

void JsonObjectText::add(const char* name, const QByteArray& json) {
    if (m_text.size() > 1)
        m_text += ',';
    m_text += '"';
    m_text += name;
    m_text += "\":";
    m_text += json;
}

} // namespace emu_store
