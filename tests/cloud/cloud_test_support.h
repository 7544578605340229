#pragma once

#include "cloud/cloud_service.h"
#include "support/server_context_fixture.h"

#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <gtest/gtest.h>

// The servers that cloud_servers.sh started for this test run (a PostgreSQL cluster with the
// cloud schema, an FTP server), as its environment file describes them.
struct CloudServers {
    QString script;
    QString envFile;
    int pgPort = 0;
    QString pgPassword;
    QString pgSslRootCert; // the test authority that signed the server's certificate
    int ftpPort = 0;
    QString ftpUser;
    QString ftpPassword;
    QString ftpDir;
};
const CloudServers& cloudServers();

// Stops and starts the PostgreSQL server (a test cutting the cloud). True when it worked.
bool stopCloudServer();
bool startCloudServer();

// The deployment settings that point the program at the test servers, as NAME=value.
QStringList cloudEnvironment();
void setCloudEnvironment();
void clearCloudEnvironment();

// A connection of the test's own to the cloud database, to set it up and to look into it.
class CloudDb {
public:
    CloudDb();
    ~CloudDb();
    CloudDb(const CloudDb&) = delete;
    CloudDb& operator=(const CloudDb&) = delete;

    // Empties every table and restarts the keys.
    void reset();
    QSqlQuery exec(const QString& sql, const QVariantList& values = {});
    QList<QVariantMap> rows(const QString& sql, const QVariantList& values = {});
    QVariant scalar(const QString& sql, const QVariantList& values = {});

    void addAccount(const QString& numDog, const QString& password, bool active);
    // A payable order of account numDog with its goods; returns its id_order.
    struct Line {
        QString code;
        QString naim;
        QString kolvo; // numeric text
        QString price;
        QString summa;
        QString discount = "0";
    };
    qint64 addPayableOrder(const QString& numDog, const QString& numDoc, int numPos,
                           const QList<Line>& lines, const QString& nal, const QString& card,
                           const QVariant& phone = {}, const QString& email = {},
                           bool isReturn = false);

private:
    QString m_name;
};

inline const QString kAccount = QStringLiteral("123456789");
inline const QString kAccountPassword = QStringLiteral("pass1234");

// A work context (fresh data folder, emulated registrar) whose cloud is the test server,
// with an empty cloud and the account number and password in the settings.
class CloudTest : public ServerContextTest {
protected:
    void SetUp() override;
    void TearDown() override;

    void setAccount(const QString& numDog, const QString& password);

    CloudService cloud;
    CloudDb cloudDb;
};
