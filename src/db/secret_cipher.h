#pragma once

#include <QString>
#include <optional>

// Secrets kept in the local database (the cloud database password, the cloud account
// password) are stored enciphered, so that a copy of the data folder — a backup, a folder sent
// along with a support request — never holds them in clear.
//
// The key is 32 random bytes in a key file outside the data folder: $TAMBLO_CHECK_KEY_FILE, or
// tamblo-check/secret.key in the user's configuration folder. It is made (mode 0600) when the
// first secret is stored. A stored value is "enc1:" followed by Base64 of a random nonce, the
// enciphered text (UTF-8 XOR a SHA-256 key stream of key, nonce and block counter) and an
// HMAC-SHA256 over nonce and enciphered text.
//
// Any thread may call these; the key file is read on every call.
namespace secret {

QString keyFilePath();

// The stored form of plain. Empty text stays empty. nullopt when the key file can be neither
// read nor made (*error says why).
std::optional<QString> encipher(const QString& plain, QString* error = nullptr);

// The plain text of a stored value. A value without the "enc1:" mark is returned as it is (a
// value stored before secrets were enciphered). nullopt when the key is missing or does not
// fit the value.
std::optional<QString> decipher(const QString& stored);

bool isEnciphered(const QString& stored);

} // namespace secret
