#pragma once

#include "common/money.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

// The one place where numbers, money, dates and times are parsed and formatted the way the
// peers expect on a Russian system: decimal comma, no thousands separator, short date
// dd.MM.yyyy, long time HH:mm:ss.
namespace fmt {

// A whole number: optional sign and decimal digits; surrounding blanks are allowed.
// Anything else (empty, letters, out of the 32-bit range) is no number.
std::optional<int> parseInt(const QString& text);
std::optional<qint64> parseInt64(const QString& text);

// A decimal number with the decimal comma, kept to four decimals (ties to even).
// Surrounding blanks are allowed; a point, thousands separators or exponents are not.
std::optional<Money> parseMoney(const QString& text);

// Shortest form: "150", "12,5", "0", "-3,25".
QString formatMoney(Money value);

// A decimal with the decimal point, as SQL servers write and read numeric values: "150.5",
// "-0.25". Parsing takes the same form with any number of decimals (kept to four, ties to
// even); nothing else.
QString sqlDecimal(Money value);
std::optional<Money> parseSqlDecimal(const QString& text);

// A floating-point number as the platform's general format writes it: up to 15 significant
// digits, no trailing zeros, decimal comma ("1,5", "2", "0,1"); very large or small values
// keep an exponent ("1e+20"), which no number parser here accepts.
QString formatDouble(double value);

QString formatDate(const QDate& date); // dd.MM.yyyy
// The short date dd.MM.yyyy exactly; anything else (blanks included) is an invalid date.
QDate parseDate(const QString& text);
QString formatTime(const QTime& time);       // HH:mm:ss
QString formatDateTime(const QDateTime& dt); // date, one blank, time

// Storage forms of the local database.
QString storageDate(const QDate& date); // yyyy-MM-dd
QString storageTime(const QTime& time); // HH:mm:ss
// The storage forms read back; anything else (empty, other forms, impossible dates) is invalid.
QDate parseStorageDate(const QString& text);
QTime parseStorageTime(const QString& text);

} // namespace fmt
