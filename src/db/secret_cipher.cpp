/*
 * Seals and opens the secrets kept in the local database with one key file, and still opens values
 * sealed by the earlier construction. Every public call looks the key file up afresh. encipher
 * goes through readOrMakeKey, so storing the first secret can create the key, while decipher only
 * reads it and fails when there is none. The mark at the front of a stored value decides which
 * construction opens it, and libsodium is started lazily, once per process, before its first use.
 */
#include "db/secret_cipher.h"

#include "common/safe_file.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QStandardPaths>
#include <QtEndian>
#include <mutex>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace secret {
namespace {

const QString kMark = QStringLiteral("enc2:");
const QString kOldMark = QStringLiteral("enc1:");
constexpr qsizetype kKeySize = crypto_secretbox_KEYBYTES;
static_assert(crypto_secretbox_KEYBYTES == 32, "keys of the earlier form are 32 bytes too");

bool sodiumReady() {
    // A function-local static, so sodium_init runs once even when several threads arrive together,
    // and a failed start is remembered rather than retried.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::optional<QByteArray> readKey() {
    QFile file(keyFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    // One byte more than a key is asked for, so an oversized file is caught: a 33-byte file reads
    // as 33 bytes and is refused, as is a 31-byte one.
    const QByteArray key = file.read(kKeySize + 1);
    if (key.size() != kKeySize) {
        return std::nullopt;
    }
    return key;
}

// Reading comes first, and a key is made only when nothing exists at the path. A file that exists
// but cannot be read or has the wrong size is an error.
std::optional<QByteArray> readOrMakeKey(QString* error) {
    if (auto key = readKey()) {
        return key;
    }
    const QString path = keyFilePath();
    if (QFileInfo::exists(path)) {
        // Never replace a key: every value stored with it would be lost.
        if (error) {
            *error = QStringLiteral("Файл ключа повреждён или не читается - ") + path;
        }
        return std::nullopt;
    }
    if (!sodiumReady()) {
        if (error) {
            *error = QStringLiteral("libsodium не запустилась");
        }
        return std::nullopt;
    }
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        if (error) {
            *error = QStringLiteral("Не удалось создать папку ключа - ") + folder;
        }
        return std::nullopt;
    }
    QByteArray key(kKeySize, Qt::Uninitialized);
    crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
    // Made under a name of its own and linked in without replacing: of two processes making
    // the key at once, one wins and the other reads the winner's key.
    bool exists = false;
    QString reason;
    if (safefile::createFile(folder, QFileInfo(path).fileName(), key, &exists, &reason)) {
        return key;
    }
    // If creation failed because a key appeared meanwhile, this second read returns that key. Only
    // when it fails too is the creation's reason reported.
    if (auto existing = readKey()) {
        return existing;
    }
    if (error) {
        *error = QStringLiteral("Не удалось создать файл ключа - ") + path + QStringLiteral(": ") +
                 reason;
    }
    return std::nullopt;
}

// The construction of earlier versions, kept to read their values once.
namespace old {

constexpr qsizetype kNonceSize = 16;
constexpr qsizetype kTagSize = 32;

QByteArray subKey(const QByteArray& key, const char* purpose) {
    return QCryptographicHash::hash(QByteArray(purpose) + key, QCryptographicHash::Sha256);
}

// Counter mode over SHA-256: block i is the hash of the encryption subkey, the nonce and i as four
// big-endian bytes, giving 32 bytes a block. A 40-byte text takes blocks 0 and 1, 64 bytes, cut to
// 40.
QByteArray keyStream(const QByteArray& key, const QByteArray& nonce, qsizetype length) {
    const QByteArray encKey = subKey(key, "tamblo-check secret enc");
    QByteArray stream;
    for (quint32 block = 0; stream.size() < length; ++block) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(encKey);
        hash.addData(nonce);
        const quint32 counter = qToBigEndian(block);
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&counter), sizeof counter));
        stream += hash.result();
    }
    return stream.left(length);
}

QByteArray xorWith(QByteArray data, const QByteArray& stream) {
    for (qsizetype i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(data[i] ^ stream[i]);
    }
    return data;
}

QByteArray tag(const QByteArray& key, const QByteArray& nonce, const QByteArray& cipherText) {
    return QMessageAuthenticationCode::hash(
        nonce + cipherText, subKey(key, "tamblo-check secret mac"), QCryptographicHash::Sha256);
}

// Layout is a 16-byte nonce, the cipher text, then a 32-byte HMAC tag. The tag is checked before
// anything is deciphered, so a wrong key or a changed value gives nullopt. A 48-byte value has
// empty cipher text and yields an empty string.
std::optional<QString> decipher(const QByteArray& key, const QByteArray& sealed) {
    if (sealed.size() < kNonceSize + kTagSize) {
        return std::nullopt;
    }
    const QByteArray nonce = sealed.left(kNonceSize);
    const QByteArray cipherText = sealed.mid(kNonceSize, sealed.size() - kNonceSize - kTagSize);
    if (tag(key, nonce, cipherText) != sealed.right(kTagSize)) {
        return std::nullopt;
    }
    return QString::fromUtf8(xorWith(cipherText, keyStream(key, nonce, cipherText.size())));
}

} // namespace old

} // namespace

QString serviceKeyFile() {
    return QStringLiteral(TAMBLO_SERVICE_KEY_FILE);
}

QString keyFilePath() {
    const QString fromEnvironment = qEnvironmentVariable("TAMBLO_CHECK_KEY_FILE");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    // The service's folder when it is this user's: the service and the administration
    // commands run as its user find the same key, outside the data folder that is the
    // service user's home.
    const QString service = serviceKeyFile();
    struct stat st {};
    // The folder must be a directory owned by the effective user; one that exists but belongs to
    // another user falls through to the per-user configuration path.
    if (::stat(QFile::encodeName(QFileInfo(service).absolutePath()).constData(), &st) == 0 &&
        S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) {
        return service;
    }
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("tamblo-check/secret.key"));
}

bool ensureKey(QString* error) {
    return readOrMakeKey(error).has_value();
}

bool isEnciphered(const QString& stored) {
    return stored.startsWith(kMark) || stored.startsWith(kOldMark);
}

bool isOldForm(const QString& stored) {
    return stored.startsWith(kOldMark);
}

std::optional<QString> encipher(const QString& plain, QString* error) {
    // An empty value needs no key and is stored empty; decipher refuses it, since it carries no
    // mark.
    if (plain.isEmpty()) {
        return QString();
    }
    const auto key = readOrMakeKey(error);
    if (!key) {
        return std::nullopt;
    }
    if (!sodiumReady()) {
        if (error) {
            *error = QStringLiteral("libsodium не запустилась");
        }
        return std::nullopt;
    }
    const QByteArray text = plain.toUtf8();
    // Layout is a 24-byte nonce, then secretbox output, which is the 16-byte MAC followed by the
    // cipher text. A 5-byte text makes 45 bytes, 60 Base64 characters after the mark.
    QByteArray sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + text.size(),
                      Qt::Uninitialized);
    auto* nonce = reinterpret_cast<unsigned char*>(sealed.data());
    // A fresh random nonce on each call, so storing one text twice gives two different values.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(text.constData()),
                          static_cast<unsigned long long>(text.size()), nonce,
                          reinterpret_cast<const unsigned char*>(key->constData()));
    return kMark + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> decipher(const QString& stored) {
    if (!isEnciphered(stored)) {
        return std::nullopt;
    }
    // Only read, never made: with no key file, decipher returns nullopt instead of creating a key.
    const auto key = readKey();
    if (!key) {
        return std::nullopt;
    }
    const bool current = stored.startsWith(kMark);
    const QByteArray sealed =
        QByteArray::fromBase64(stored.mid(current ? kMark.size() : kOldMark.size()).toLatin1());
    if (!current) {
        return old::decipher(*key, sealed);
    }
    // 40 bytes of nonce and MAC; anything shorter cannot be a sealed value.
    constexpr qsizetype kOverhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (sealed.size() < kOverhead || !sodiumReady()) {
        return std::nullopt;
    }
    QByteArray text(sealed.size() - kOverhead, Qt::Uninitialized);
    const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.constData());
    // A wrong key or a changed value must not turn into a password that is silently wrong.
    if (crypto_secretbox_open_easy(
            reinterpret_cast<unsigned char*>(text.data()), nonce + crypto_secretbox_NONCEBYTES,
            static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES), nonce,
            reinterpret_cast<const unsigned char*>(key->constData())) != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(text);
}

} // namespace secret
