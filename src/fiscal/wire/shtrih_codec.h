#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QString>
#include <QTime>
#include <array>
#include <optional>

// The byte level of the Shtrih-M registrar protocol: control bytes, frames and their check
// byte, and the encodings of the values inside a frame (the protocol's lower level and data
// formats). Pure functions and value types: no I/O, no state; any thread.
//
// A frame is STX, N, body, LRC, where the body is the command code (one byte, or FFh and a
// second byte) followed by the data, and N its length. The message types built from these
// values are in shtrih_messages.h.
namespace shtrih_wire {

inline constexpr quint8 kEnq = 0x05;
inline constexpr quint8 kStx = 0x02;
inline constexpr quint8 kAck = 0x06;
inline constexpr quint8 kNak = 0x15;
// Some devices send one FFh after the host acknowledged an answer over TCP (and some late, in
// front of the next ACK); it means nothing and is skipped wherever a control byte is awaited.
inline constexpr quint8 kStray = 0xFF;

inline constexpr int kMaxBody = 255;
inline constexpr int kMaxFrame = kMaxBody + 3;

// XOR of every byte (N and the body; not STX).
quint8 lrc(QByteArrayView bytes);

// The frame of a body of 1 to 255 bytes.
QByteArray frame(QByteArrayView body);

// Reading a frame from bytes that begin with STX.
struct FrameScan {
    enum class Status { Incomplete, Complete, BadChecksum };
    Status status = Status::Incomplete;
    QByteArray body;    // Complete only
    qsizetype size = 0; // bytes the frame takes (Complete, BadChecksum)
};
FrameScan scanFrame(QByteArrayView bytes);

// Command codes: one byte, or FFh with a second byte as 0xFFxx.
using Code = quint16;
inline bool twoByteCode(Code code) {
    return code > 0xFF;
}
QByteArray codeBytes(Code code);
// The code a body begins with and its length in bytes; nullopt for an empty body or FFh alone.
std::optional<std::pair<Code, int>> readCode(QByteArrayView body);

// An answer: the echoed code, the error byte and what follows. A body too short to hold the
// code and the error byte is no answer.
struct Answer {
    Code code = 0;
    quint8 error = 0;
    QByteArray data; // after the error byte
};
std::optional<Answer> parseAnswer(QByteArrayView body);
QByteArray answerBody(Code code, quint8 error, QByteArrayView data = {});

// Value types of the fields. Each knows its size on the wire; Writer and Reader below turn
// them into bytes and back.

// An unsigned little-endian number of N bytes (money in kopecks is Le<5>, quantities of the
// FN-era item Le<6>).
template <int N> struct Le {
    static_assert(N >= 1 && N <= 8);
    quint64 value = 0;
};
// A signed 16-bit little-endian number (the discount of a classic close).
struct Signed16 {
    qint16 value = 0;
};
// Dates and times of the classic commands: DD MM YY and HH MM SS (years 2000-2099).
struct DateDmy {
    QDate date;
};
struct TimeHms {
    QTime time;
};
// Dates of the fiscal storage: YY MM DD, and YY MM DD hh mm.
struct DateYmd {
    QDate date;
};
struct DateTimeYmdhm {
    QDate date;
    QTime time;
};
// Fixed-size bytes (reserved fields, the storage's serial number in ASCII).
template <int N> struct Raw { QByteArray bytes; };
// Text in Windows-1251, padded with 00h to at least Min bytes and cut at Max; read back up to
// its first 00h. A text whose Min is below its Max takes every byte left in the frame, so it
// stands last.
template <int Min, int Max> struct Text {
    static_assert(Min <= Max);
    QString text;
};
// Every byte left in the frame (TLV data, the tail of a longer answer).
struct Rest {
    QByteArray bytes;
};
// A field some devices append and others do not: read when bytes are left.
template <class T> struct Optional { std::optional<T> value; };

// Code pages. Characters outside the page become '?'.
QByteArray encodeCp866(const QString& text);
QString decodeCp866(QByteArrayView bytes);

// TLV: tag and length as 2 bytes each, little-endian, then the value.
QByteArray tlv(int tag, QByteArrayView value);

// Builds a body: the code, then each field in order. A value that does not fit its field
// (a number too large, a date outside 2000-2099) makes ok() false.
class Writer {
public:
    explicit Writer(Code code);

    void operator()(quint8 v) { m_bytes.append(char(v)); }
    template <int N> void operator()(const Le<N>& v) {
        if constexpr (N < 8) {
            if (v.value >> (8 * N) != 0) {
                m_ok = false;
            }
        }
        for (int i = 0; i < N; ++i) {
            m_bytes.append(char((v.value >> (8 * i)) & 0xFF));
        }
    }
    void operator()(const Signed16& v);
    void operator()(const DateDmy& v);
    void operator()(const TimeHms& v);
    void operator()(const DateYmd& v);
    void operator()(const DateTimeYmdhm& v);
    template <int N> void operator()(const Raw<N>& v) {
        const QByteArray bytes = v.bytes.left(N);
        m_bytes.append(bytes);
        m_bytes.append(QByteArray(N - bytes.size(), '\0'));
    }
    template <int Min, int Max> void operator()(const Text<Min, Max>& v) { text(v.text, Min, Max); }
    void operator()(const Rest& v) { m_bytes.append(v.bytes); }
    template <class T> void operator()(const Optional<T>& v) {
        if (v.value) {
            (*this)(*v.value);
        }
    }
    template <class T, std::size_t N> void operator()(const std::array<T, N>& v) {
        for (const T& item : v) {
            (*this)(item);
        }
    }

    bool ok() const { return m_ok && m_bytes.size() <= kMaxBody; }
    const QByteArray& body() const { return m_bytes; }

private:
    void text(const QString& text, int min, int max);
    void twoDigits(int a, int b, int c);

    QByteArray m_bytes;
    bool m_ok = true;
};

// Reads fields from data in order. A fixed field that runs past the end makes ok() false; the
// field is then left as it was. Dates and times are read as they come: bytes that are no date
// give an invalid QDate (the reader of the value decides what that means).
class Reader {
public:
    explicit Reader(QByteArrayView data)
        : m_data(data) {}

    void operator()(quint8& v);
    template <int N> void operator()(Le<N>& v) {
        if (!take(N)) {
            return;
        }
        quint64 value = 0;
        for (int i = 0; i < N; ++i) {
            value |= quint64(quint8(m_data[m_pos - N + i])) << (8 * i);
        }
        v.value = value;
    }
    void operator()(Signed16& v);
    void operator()(DateDmy& v);
    void operator()(TimeHms& v);
    void operator()(DateYmd& v);
    void operator()(DateTimeYmdhm& v);
    template <int N> void operator()(Raw<N>& v) {
        if (take(N)) {
            v.bytes = m_data.sliced(m_pos - N, N).toByteArray();
        }
    }
    template <int Min, int Max> void operator()(Text<Min, Max>& v) { text(v.text, Min, Max); }
    void operator()(Rest& v);
    template <class T> void operator()(Optional<T>& v) {
        if (m_pos >= m_data.size()) {
            return;
        }
        T value{};
        (*this)(value);
        if (m_ok) {
            v.value = value;
        }
    }
    template <class T, std::size_t N> void operator()(std::array<T, N>& v) {
        for (T& item : v) {
            (*this)(item);
        }
    }

    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos >= m_data.size(); }

private:
    bool take(qsizetype n);
    void text(QString& text, int min, int max);

    QByteArrayView m_data;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

// A message type has `static constexpr Code kCode` and `template <class V> void fields(V& v)`
// that passes every member to v in wire order (shtrih_messages.h). Writing only reads the
// members.
template <class M> QByteArray encode(const M& message, bool* ok = nullptr) {
    Writer writer(M::kCode);
    const_cast<M&>(message).fields(writer);
    if (ok) {
        *ok = writer.ok();
    }
    return writer.body();
}

// The data after the code of a request, or after the error byte of an answer. Bytes beyond
// the last field are allowed (a model may send a longer answer).
template <class M> std::optional<M> decode(QByteArrayView data) {
    M message{};
    Reader reader(data);
    message.fields(reader);
    if (!reader.ok()) {
        return std::nullopt;
    }
    return message;
}

// Money of the protocol is whole kopecks; the system keeps ten-thousandths of a ruble.
// nullopt for a negative amount or one with a fraction of a kopeck.
std::optional<quint64> kopecks(qint64 units);
qint64 unitsOfKopecks(quint64 kopecks);

} // namespace shtrih_wire
