#pragma once

#include "fiscal/wire/shtrih_codec.h"

#include <QFile>
#include <QString>

// The protocol trace of one registrar: every byte on its line, a frame per line in hex with the
// time and the command it carries, into DIR/logs/<name>-YYYY-MM-DD.log (one file a day).
// Passwords never reach it: the password of every request and the cashiers' passwords in
// table 2 are written as "**". Off unless the registrar's record asks for it.
// Work thread only, like the driver that owns it.
class ShtrihTrace {
public:
    ShtrihTrace(QString logsDir, QString name);

    void sent(QByteArrayView bytes);     // host to device
    void received(QByteArrayView bytes); // device to host
    void note(const QString& text);

    // The line of a frame or control byte, without the time: "> 02 05 10 ** ** ** ** 0B
    // 10h GetShortECRStatus". `request` is the body of the last request sent, which tells how
    // to mask an answer. Bytes holding more than one frame, or bytes before a frame, give a line
    // each, joined with '\n'; a frame that is damaged or cut short shows only STX, its length
    // and its code.
    static QString describe(QByteArrayView bytes, bool fromHost, QByteArrayView request);

private:
    void write(const QString& lines); // each line of `lines` with the time

    QString m_logsDir;
    QString m_name;
    QString m_day;
    QFile m_file;
    QByteArray m_lastRequest;
};
