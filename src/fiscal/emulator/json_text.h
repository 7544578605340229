#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <any>
#include <map>

// The compact JSON text of an emulated device's state, made from parts that keep their text
// while their value stays the same. A state file is written after nearly every driver call,
// and most of it (the device tables, the shift's totals, the earlier lines of the open receipt)
// has not changed since the call before: making its text again would cost more than the rest
// of the call.
namespace emu_store {

// The compact JSON text of one value.
QByteArray compactJson(const QJsonValue& value);

// The texts of the parts given last time, by name. One per device, used under its lock.
class JsonParts {
public:
    // The text of value; toJson (value -> QJsonValue) runs only when value differs from the one
    // given under this name last time.
    template <typename T, typename ToJson>
    QByteArray value(const QString& name, const T& value, ToJson toJson) {
        Part& part = m_parts[name];
        const T* last = std::any_cast<T>(&part.last);
        if (!last || !(*last == value)) {
            part.text = compactJson(QJsonValue(toJson(value)));
            part.last = value;
        }
        return part.text;
    }

    // The text of a JSON array of items, made item by item: an item's text is made again only
    // when it differs from the item at its place last time, so a list that grew by one makes
    // one text.
    template <typename T, typename ToJson>
    QByteArray array(const QString& name, const QList<T>& items, ToJson toJson) {
        Part& part = m_parts[name];
        auto* last = std::any_cast<QList<T>>(&part.last);
        if (!last) {
            part.last = QList<T>();
            part.texts.clear();
            last = std::any_cast<QList<T>>(&part.last);
        }
        part.texts.resize(items.size());
        QByteArray text("[");
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i >= last->size() || !(last->at(i) == items.at(i)))
                part.texts[i] = compactJson(QJsonValue(toJson(items.at(i))));
            if (i > 0)
                text += ',';
            text += part.texts.at(i);
        }
        *last = items;
        return text + ']';
    }

private:
    struct Part {
        std::any last;
        QByteArray text;
        QList<QByteArray> texts;
    };
    std::map<QString, Part> m_parts;
};

// Builds the text of a JSON object member by member, in the order given; a member whose
// text is made already goes in as it is.
class JsonObjectText {
public:
    // name is a plain identifier (nothing to escape).
    void add(const char* name, const QByteArray& json);
    void add(const char* name, int value) { add(name, QByteArray::number(value)); }
    void add(const char* name, bool value) { add(name, QByteArray(value ? "true" : "false")); }
    void add(const char* name, const QJsonValue& value) { add(name, compactJson(value)); }
    void add(const char* name, const QString& value) { add(name, compactJson(value)); }
    QByteArray text() const { return m_text + '}'; }

private:
    QByteArray m_text = QByteArray("{");
};

} // namespace emu_store
