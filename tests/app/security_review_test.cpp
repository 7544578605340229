/*
 * Tests the security check the server logs at start, against a ServerContext whose secret key
 * SetUp ensures. store and stored write and read raw "deployment" rows past the encrypting
 * accessors. Tests use them to plant clear text or values in the earlier "enc1:" form built by
 * oldForm. The cases cover refusing clear secrets, storing earlier-form values once as "enc2:",
 * and warnings about a key file inside the data folder and a cloud link with sslmode require.
 */
#include "app/security_review.h"
#include "db/deployment_settings.h"
#include "db/secret_cipher.h"
#include "db/settings_record.h"
#include "support/server_context_fixture.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QSqlQuery>
#include <QtEndian>

namespace {

// A value as the earlier cipher stored it ("enc1:"): nonce, text XOR a SHA-256 key stream,
// HMAC-SHA256 over nonce and text.
QString oldForm(const QString& plain) {
    // Reads the same key file as the code under test, so values built here decrypt with that key.
    QFile keyFile(secret::keyFilePath());
    EXPECT_TRUE(keyFile.open(QIODevice::ReadOnly));
    const QByteArray key = keyFile.readAll();
    // Each purpose string gets its own subkey, the SHA-256 of the purpose text followed by the
    // key: one for the stream, one for the MAC.
    const auto sub = [&](const char* purpose) {
        return QCryptographicHash::hash(QByteArray(purpose) + key, QCryptographicHash::Sha256);
    };
    // A fixed 16-byte nonce keeps the output the same from run to run.
    const QByteArray nonce(16, '\x5a');
    QByteArray text = plain.toUtf8();
    QByteArray stream;
    // Each block is SHA-256 over the stream subkey, the nonce and a 4-byte big-endian counter.
    // 32-byte blocks are appended until the stream covers the text; "ftp-пароль" is 12 UTF-8
    // bytes, so one block.
    for (quint32 block = 0; stream.size() < text.size(); ++block) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        hash.addData(sub("tamblo-check secret enc"));
        hash.addData(nonce);
        const quint32 counter = qToBigEndian(block);
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(&counter), sizeof counter));
        stream += hash.result();
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        text[i] = char(text[i] ^ stream[i]);
    }
    const QByteArray tag = QMessageAuthenticationCode::hash(
        nonce + text, sub("tamblo-check secret mac"), QCryptographicHash::Sha256);
    // Layout before base64: 16-byte nonce, ciphertext, then the 32-byte tag.
    return "enc1:" + QString::fromLatin1((nonce + text + tag).toBase64());
}

class SecurityReview : public ServerContextTest {
protected:
    void SetUp() override {
        ServerContextTest::SetUp();
        QString error;
        ASSERT_TRUE(secret::ensureKey(&error)) << error.toStdString();
    }
    void store(const char* name, const QString& value) {
        QSqlQuery q(ctx.sql());
        // An upsert, so a test can overwrite a row already present.
        q.prepare(R"(INSERT INTO "deployment" ("name", "value") VALUES (?, ?)
                     ON CONFLICT ("name") DO UPDATE SET "value" = excluded."value")");
        q.addBindValue(QString::fromLatin1(name));
        q.addBindValue(value);
        ASSERT_TRUE(q.exec());
    }
    QString stored(const char* name) const {
        QSqlQuery q(ctx.sql());
        q.prepare(R"(SELECT "value" FROM "deployment" WHERE "name" = ?)");
        q.addBindValue(QString::fromLatin1(name));
        // Empty when the query fails or finds no row.
        return q.exec() && q.next() ? q.value(0).toString() : QString();
    }
};

TEST_F(SecurityReview, AClearSecretIsRefusedWithHowToStoreIt) {
    store("CLOUD_PASSWORD", "written-by-hand");
    store("HTTP_TOKEN", "token-by-hand");
    logSecurityReview(ctx);
    for (const char* name : {"CLOUD_PASSWORD", "HTTP_TOKEN"}) {
        EXPECT_TRUE(logHas(QString("Ошибка. Секрет %1 записан в базу данных открытым текстом и не "
                                   "используется. Сохраните его зашифрованным: tamblo-checkd "
                                   "secrets set %1 (значение читается со стандартного ввода)")
                               .arg(name)))
            << name;
    }
    // A refused clear value reads back empty through the accessor, while the raw row stays as
    // written.
    EXPECT_EQ(deploymentValue(ctx.sql(), DeploymentKey::CloudPassword), QString());
    EXPECT_TRUE(isRefusedSecret(ctx.sql(), DeploymentKey::HttpToken));
    EXPECT_EQ(stored("CLOUD_PASSWORD"), "written-by-hand"); // left for the operator to mend

    ASSERT_TRUE(setDeploymentValue(ctx.sql(), DeploymentKey::CloudPassword, "proper"));
    // Writing through setDeploymentValue stores the "enc2:" form, which reads back as the plain
    // value.
    EXPECT_TRUE(stored("CLOUD_PASSWORD").startsWith("enc2:"));
    EXPECT_EQ(deploymentValue(ctx.sql(), DeploymentKey::CloudPassword), "proper");
}

TEST_F(SecurityReview, ValuesOfTheEarlierCipherAreReadOnceAndStoredAgain) {
    // One earlier-form value goes in the deployment table and one in the ini column
    // password_cloud; both must be stored again.
    store("UPDATE_PASSWORD", oldForm("ftp-пароль"));
    {
        QSqlQuery q(ctx.sql());
        q.prepare(R"(UPDATE "ini" SET "password_cloud" = ?)");
        q.addBindValue(oldForm("pass1234"));
        ASSERT_TRUE(q.exec());
    }
    // The accessor already reads the earlier form before the check runs.
    EXPECT_EQ(deploymentValue(ctx.sql(), DeploymentKey::UpdatePassword), "ftp-пароль");
    logSecurityReview(ctx);
    EXPECT_TRUE(logHas("Секрет UPDATE_PASSWORD перезаписан в новом формате шифрования"));
    EXPECT_TRUE(logHas("Секрет password_cloud перезаписан в новом формате шифрования"));
    EXPECT_TRUE(stored("UPDATE_PASSWORD").startsWith("enc2:"));
    EXPECT_EQ(deploymentValue(ctx.sql(), DeploymentKey::UpdatePassword), "ftp-пароль");
    EXPECT_EQ(loadSettings(ctx.sql()).password_cloud, "pass1234");
    EXPECT_TRUE(scalar(R"(SELECT "password_cloud" FROM "ini")").toString().startsWith("enc2:"));

    log.saveTo(path("before.log"));
    logSecurityReview(ctx); // once: nothing more to do
    EXPECT_EQ(log.lineCount(), 0);
}

TEST_F(SecurityReview, AKeyInTheDataFolderAndAWeakCloudLinkAreSaidAtEveryStart) {
    // Points the key file inside the data folder and sets a cloud host with sslmode require for
    // this one call. Both variables are then unset, and useTestKeyFile points back at the
    // fixture's key.
    qputenv("TAMBLO_CHECK_KEY_FILE", path("keys/secret.key").toUtf8());
    qputenv("TAMBLO_CHECK_CLOUD_HOST", "cloud.example");
    qputenv("TAMBLO_CHECK_CLOUD_SSLMODE", "require");
    logSecurityReview(ctx);
    qunsetenv("TAMBLO_CHECK_CLOUD_SSLMODE");
    qunsetenv("TAMBLO_CHECK_CLOUD_HOST");
    useTestKeyFile();
    EXPECT_TRUE(logHas("Внимание! Ключ секретов " + path("keys/secret.key") +
                       " лежит в папке данных: любая копия папки содержит и ключ, и "
                       "зашифрованные им пароли. Храните его вне папки данных (" +
                       secret::serviceKeyFile() + " или TAMBLO_CHECK_KEY_FILE)"));
    EXPECT_TRUE(logHas("Внимание! CLOUD_SSLMODE=require: сервер облака не проверяется по "
                       "сертификату и имени (verify-full), пароль облака и заказы к печати может "
                       "получить подменённый сервер"));
    log.saveTo(path("before.log"));
    logSecurityReview(ctx); // the test key lies outside, the link is verify-full
    EXPECT_EQ(log.lineCount(), 0);
}

} // namespace
