#pragma once

#include <QString>
#include <optional>

// Secrets kept in the local database (the deployment secrets, the cloud account password) are
// stored enciphered, so that a copy of the data folder — a backup, a folder sent along with a
// support request — never holds them in clear.
//
// The key is 32 random bytes in a key file outside the data folder (keyFilePath()), made with
// mode 0600 by --init or when the first secret is stored, and never replaced. A stored value
// is "enc2:" followed by Base64 of a random 24-byte nonce and libsodium's secretbox
// (XSalsa20-Poly1305) of the UTF-8 text. Values of earlier versions, "enc1:" (a construction of
// their own from SHA-256 and HMAC), are still read, so that start-up can store them again in
// the current form (stored_secrets.h).
//
// Any thread may call these; the key file is read on every call.
namespace secret {

// Where the key is: $TAMBLO_CHECK_KEY_FILE when set; else the service's key file
// (kServiceKeyFile, /etc/tamblo-check/secret.key) when its folder exists and belongs to the
// user the program runs as (the service's user; the installation makes the folder); else
// tamblo-check/secret.key in the user's configuration folder (a desktop installation).
QString keyFilePath();
// The service's key file, fixed at build time (TAMBLO_SERVICE_KEY_FILE).
QString serviceKeyFile();

// Makes the key file when there is none (--init). False with *error when it can be neither
// read nor made.
bool ensureKey(QString* error);

// The stored form of plain. Empty text stays empty. nullopt when the key file can be neither
// read nor made (*error says why).
std::optional<QString> encipher(const QString& plain, QString* error = nullptr);

// The plain text of a stored value ("enc2:" or "enc1:"). nullopt when the key is missing or
// does not fit the value, and for a value without a mark (a text in clear is not a stored
// secret).
std::optional<QString> decipher(const QString& stored);

// The value carries a mark of a stored secret.
bool isEnciphered(const QString& stored);
// The value is in the form of an earlier version and should be stored again.
bool isOldForm(const QString& stored);

} // namespace secret
