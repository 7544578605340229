#include "db/secret_cipher.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QtEndian>

namespace secret {
namespace {

const QString kMark = QStringLiteral("enc1:");
constexpr qsizetype kKeySize = 32;
constexpr qsizetype kNonceSize = 16;
constexpr qsizetype kTagSize = 32;

QByteArray randomBytes(qsizetype count) {
    QByteArray bytes(count, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return bytes;
}

std::optional<QByteArray> readKey() {
    QFile file(keyFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray key = file.readAll();
    if (key.size() != kKeySize) {
        return std::nullopt;
    }
    return key;
}

std::optional<QByteArray> readOrMakeKey(QString* error) {
    if (auto key = readKey()) {
        return key;
    }
    const QString path = keyFilePath();
    if (QFileInfo::exists(path)) {
        // Never replace a key: every value stored with it would be lost.
        if (error) {
            *error = QStringLiteral("Файл ключа повреждён - ") + path;
        }
        return std::nullopt;
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Written under a name of its own and renamed without replacing: of two processes making
    // the key at once, one wins and the other reads the winner's key.
    QTemporaryFile file(path + QStringLiteral(".XXXXXX"));
    const QByteArray key = randomBytes(kKeySize);
    if (!file.open() || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(key) != key.size() || !file.flush()) {
        if (error) {
            *error = QStringLiteral("Не удалось создать файл ключа - ") + path;
        }
        return std::nullopt;
    }
    file.close();
    const QString written = file.fileName();
    file.setAutoRemove(false);
    if (QFile::rename(written, path)) {
        return key;
    }
    QFile::remove(written);
    if (auto existing = readKey()) {
        return existing;
    }
    if (error) {
        *error = QStringLiteral("Не удалось создать файл ключа - ") + path;
    }
    return std::nullopt;
}

QByteArray subKey(const QByteArray& key, const char* purpose) {
    return QCryptographicHash::hash(QByteArray(purpose) + key, QCryptographicHash::Sha256);
}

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

} // namespace

QString keyFilePath() {
    const QString fromEnvironment = qEnvironmentVariable("TAMBLO_CHECK_KEY_FILE");
    if (!fromEnvironment.isEmpty()) {
        return fromEnvironment;
    }
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("tamblo-check/secret.key"));
}

bool isEnciphered(const QString& stored) {
    return stored.startsWith(kMark);
}

std::optional<QString> encipher(const QString& plain, QString* error) {
    if (plain.isEmpty()) {
        return QString();
    }
    const auto key = readOrMakeKey(error);
    if (!key) {
        return std::nullopt;
    }
    const QByteArray nonce = randomBytes(kNonceSize);
    const QByteArray text = plain.toUtf8();
    const QByteArray cipherText = xorWith(text, keyStream(*key, nonce, text.size()));
    const QByteArray sealed = nonce + cipherText + tag(*key, nonce, cipherText);
    return kMark + QString::fromLatin1(sealed.toBase64());
}

std::optional<QString> decipher(const QString& stored) {
    if (!isEnciphered(stored)) {
        return stored;
    }
    const auto key = readKey();
    if (!key) {
        return std::nullopt;
    }
    const QByteArray sealed = QByteArray::fromBase64(stored.mid(kMark.size()).toLatin1());
    if (sealed.size() < kNonceSize + kTagSize) {
        return std::nullopt;
    }
    const QByteArray nonce = sealed.left(kNonceSize);
    const QByteArray cipherText = sealed.mid(kNonceSize, sealed.size() - kNonceSize - kTagSize);
    const QByteArray storedTag = sealed.right(kTagSize);
    // A wrong key or a changed value must not turn into a password that is silently wrong.
    if (tag(*key, nonce, cipherText) != storedTag) {
        return std::nullopt;
    }
    return QString::fromUtf8(xorWith(cipherText, keyStream(*key, nonce, cipherText.size())));
}

} // namespace secret
