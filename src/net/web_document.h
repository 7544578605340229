#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The JSON body of a web request: one object whose members "head", "goods", "end" (a
// receipt) and "report" (a report request) are arrays of objects. Within those objects the
// member names are not looked at: the values count by the order in which they stand, and
// each becomes a text as the fields take it:
//   string                its text, unchanged ("1,5" stays "1,5"; "1.5" stays "1.5")
//   number                the system's number format (1.5 -> "1,5", 2 -> "2")
//   true, false           "true", "false"
//   null                  the empty text
//   object or array       not a value: the document is refused
// Values after a record's last position (head 9, goods 11, end 16, report 2) are passed over,
// whatever they are.
// A head member named "requestId" is no value: it is the sender's id of the request, which
// must then be a string.
struct WebDocument {
    // One entry per object of each array, in document order; absent arrays are empty.
    QList<QStringList> head;
    QList<QStringList> goods;
    QList<QStringList> end;
    QList<QStringList> report;
    std::optional<QString> requestId;
};

// Nesting deeper than this is refused before parsing: no receipt needs more than three levels,
// and a deep one would only cost stack.
inline constexpr int kMaxJsonDepth = 16;

// nullopt with the reason in *error when the body is not such a document.
std::optional<WebDocument> parseWebDocument(const QByteArray& body, QString* error);
