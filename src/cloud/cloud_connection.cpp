#include "cloud/cloud_connection.h"

#include "db/deployment_settings.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QStringList>
#include <atomic>
#include <optional>

namespace {

// libpq options: the connect time-out, and TCP keep-alives and a user time-out so that a
// statement on a link that died unannounced fails within seconds instead of waiting on TCP.
QString connectOptions() {
    return QStringLiteral("connect_timeout=%1;keepalives=1;keepalives_idle=5;"
                          "keepalives_interval=2;keepalives_count=3;tcp_user_timeout=10000;"
                          "application_name=tamblo-check")
        .arg(CloudConnection::kConnectTimeoutS);
}

const QString kStrictMode = QStringLiteral("verify-full");
// The certificates of the system's authorities (Debian's ca-certificates), for a cloud whose
// certificate a public authority signed.
const QString kSystemCertificates = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");

// libpq's sslmode values, weakest first.
const QStringList& sslModes() {
    static const QStringList kModes{QStringLiteral("disable"),   QStringLiteral("allow"),
                                    QStringLiteral("prefer"),    QStringLiteral("require"),
                                    QStringLiteral("verify-ca"), kStrictMode};
    return kModes;
}

// A value of libpq's connection string, quoted. The driver turns every ";" of the options into
// a blank, so a value holding one cannot be passed whole.
std::optional<QString> conninfoValue(const QString& value) {
    if (value.contains(u';')) {
        return std::nullopt;
    }
    QString quoted = value;
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'"));
    return u'\'' + quoted + u'\'';
}

// The TLS options towards the cloud: sslmode and, where the certificate is checked, the
// authorities it is checked against.
QString tlsOptions(const QSqlDatabase& local) {
    const QString mode = deploymentValue(local, DeploymentKey::CloudSslMode).trimmed();
    if (!sslModes().contains(mode)) {
        throw CloudError(QStringLiteral("Неверное значение CLOUD_SSLMODE - ") + mode);
    }
    QString options = QStringLiteral(";sslmode=") + mode;
    if (mode.startsWith(QLatin1String("verify"))) {
        QString roots = deploymentValue(local, DeploymentKey::CloudSslRootCert).trimmed();
        if (roots.isEmpty()) {
            roots = kSystemCertificates;
        }
        const std::optional<QString> quoted = conninfoValue(roots);
        if (!quoted) {
            throw CloudError(QStringLiteral("Недопустимый символ \";\" в CLOUD_SSLROOTCERT"));
        }
        options += QStringLiteral(";sslrootcert=") + *quoted;
    }
    return options;
}

// Errors that say nothing about the link: the statement or its data was refused.
bool linkStillUp(const QString& sqlState) {
    return sqlState.startsWith(QLatin1String("22")) || sqlState.startsWith(QLatin1String("23")) ||
           sqlState.startsWith(QLatin1String("42"));
}

// One line for the monitor log: the server's text may span several (CONTEXT, DETAIL).
QString messageOf(const QSqlError& error) {
    QString text = error.databaseText().simplified();
    if (text.isEmpty()) {
        text = error.driverText().simplified();
    }
    return text;
}

} // namespace

CloudConnection::CloudConnection() {
    static std::atomic<int> counter{0};
    m_name = QStringLiteral("cloud-%1").arg(++counter);
}

CloudConnection::~CloudConnection() {
    close();
}

bool CloudConnection::isOpen() const {
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

void CloudConnection::open(const QSqlDatabase& local) {
    if (isOpen()) {
        return;
    }
    close();
    const QString host = deploymentValue(local, DeploymentKey::CloudHost).trimmed();
    if (host.isEmpty()) {
        // Without a host the driver would try a database on this machine instead.
        throw CloudError(QStringLiteral("Не задан адрес облака"));
    }
    const QString options = tlsOptions(local);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
        if (!db.isValid()) {
            close();
            throw CloudError(QStringLiteral("Нет драйвера PostgreSQL"));
        }
        db.setHostName(host);
        db.setPort(deploymentValue(local, DeploymentKey::CloudPort).trimmed().toInt());
        db.setDatabaseName(deploymentValue(local, DeploymentKey::CloudDatabase).trimmed());
        db.setUserName(deploymentValue(local, DeploymentKey::CloudUser).trimmed());
        db.setPassword(deploymentValue(local, DeploymentKey::CloudPassword));
        db.setConnectOptions(connectOptions() + options);
        if (db.open()) {
            return;
        }
        m_lastErrorCode = db.lastError().nativeErrorCode();
        const QString message = messageOf(db.lastError());
        db = QSqlDatabase();
        close();
        throw CloudError(message);
    }
}

std::optional<QString> cloudTlsWarning(const QSqlDatabase& local) {
    if (deploymentValue(local, DeploymentKey::CloudHost).trimmed().isEmpty()) {
        return std::nullopt; // no cloud
    }
    const QString mode = deploymentValue(local, DeploymentKey::CloudSslMode).trimmed();
    if (mode == kStrictMode) {
        return std::nullopt;
    }
    if (!sslModes().contains(mode)) {
        return QStringLiteral("Ошибка. Неверное значение CLOUD_SSLMODE - %1: соединение с облаком "
                              "не открывается (допустимы %2)")
            .arg(mode, sslModes().join(QStringLiteral(", ")));
    }
    return QStringLiteral("Внимание! CLOUD_SSLMODE=%1: сервер облака не проверяется по "
                          "сертификату и имени (verify-full), пароль облака и заказы к печати "
                          "может получить подменённый сервер")
        .arg(mode);
}

void CloudConnection::close() {
    if (!QSqlDatabase::contains(m_name)) {
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

void CloudConnection::fail(const QString& message, const QString& code) {
    m_lastErrorCode = code;
    if (!linkStillUp(code)) {
        close();
    }
    throw CloudError(message);
}

QSqlQuery CloudConnection::exec(const QString& sql, std::initializer_list<QVariant> values) {
    return exec(sql, QVariantList(values));
}

QSqlQuery CloudConnection::exec(const QString& sql, const QVariantList& values) {
    QSqlError error;
    {
        QSqlQuery query(database());
        query.setForwardOnly(true);
        query.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (query.prepare(sql)) {
            for (const QVariant& value : values) {
                query.addBindValue(value);
            }
            if (query.exec()) {
                m_lastErrorCode.clear();
                return query;
            }
        }
        error = query.lastError();
    } // no query may hold the connection when a broken link closes it
    fail(messageOf(error), error.nativeErrorCode());
}

QSqlDatabase CloudConnection::database() const {
    if (!isOpen()) {
        throw CloudError(QStringLiteral("Нет соединения с облаком"));
    }
    return QSqlDatabase::database(m_name, false);
}

// The handles to the connection are temporaries, so that none is held when a broken link
// closes it.
void CloudConnection::transaction(const std::function<void()>& work) {
    if (!database().transaction()) {
        const QSqlError error = database().lastError();
        fail(messageOf(error), error.nativeErrorCode());
    }
    try {
        work();
        if (!database().commit()) {
            const QSqlError error = database().lastError();
            fail(messageOf(error), error.nativeErrorCode());
        }
    } catch (const CloudError&) {
        if (isOpen()) {
            database().rollback();
        }
        throw;
    }
}
