/*
 * Supplies the shared cloud test machinery: a Qt application object for the whole run, and the
 * server settings read once from the environment file that the ctest-started servers write. It
 * also provides a script runner that stops and starts PostgreSQL, and the environment variables
 * that point the program at the test servers. CloudDb queries the cloud database directly, and
 * CloudTest ties these together. Its SetUp sets the variables, empties the cloud tables and stores
 * the test account in the settings; its TearDown closes the service connection and unsets the same
 * variables, so a test's own override does not outlive it.
 */
#include "cloud_test_support.h"

#include "cloud/cloud_order_journal.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlRecord>
#include <atomic>

namespace {

// QProcess and the SQL plugins want an application object; gtest_main makes none.
class QtEnvironment : public ::testing::Environment {
public:
    // argc and argv are static because QCoreApplication keeps referring to them for as long as it
    // lives. If an application object already exists, none is made and TearDown resets nothing.
    void SetUp() override {
        static int argc = 1;
        static char name[] = "test_cloud";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) {
            m_app = std::make_unique<QCoreApplication>(argc, argv);
        }
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<QCoreApplication> m_app;
};

// Registration runs during static initialisation, before gtest starts any test; gtest takes
// ownership of the environment object.
[[maybe_unused]] auto* const g_environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Each line splits at its first '=', for example PG_PORT=5433 gives pgPort 5433. Lines without '='
// and unknown keys are skipped, and a non-numeric port becomes 0. A missing file records a failure
// and returns default values.
CloudServers readServers() {
    CloudServers s;
    s.script = QStringLiteral(TAMBLO_SOURCE_DIR "/tests/cloud/cloud_servers.sh");
    s.envFile = QStringLiteral(TAMBLO_CLOUD_SERVERS_ENV);
    QFile file(s.envFile);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "no cloud servers (" << s.envFile.toStdString()
                      << "): run the tests through ctest, which starts them";
        return s;
    }
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0) {
            continue;
        }
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == "PG_PORT") {
            s.pgPort = value.toInt();
        } else if (key == "PG_PASSWORD") {
            s.pgPassword = value;
        } else if (key == "PG_SSLROOTCERT") {
            s.pgSslRootCert = value;
        } else if (key == "FTP_PORT") {
            s.ftpPort = value.toInt();
        } else if (key == "FTP_USER") {
            s.ftpUser = value;
        } else if (key == "FTP_PASSWORD") {
            s.ftpPassword = value;
        } else if (key == "FTP_DIR") {
            s.ftpDir = value;
        }
    }
    return s;
}

bool runScript(const QString& command) {
    const CloudServers& s = cloudServers();
    QProcess process;
    // The script receives the command and the environment file. A run that exceeds 60 s or exits
    // non-zero records its stderr and returns false.
    process.start(QStringLiteral("sh"), {s.script, command, s.envFile});
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << "cloud_servers.sh " << command.toStdString() << ": "
                      << process.readAllStandardError().toStdString();
        return false;
    }
    return true;
}

} // namespace

const CloudServers& cloudServers() {
    // Read on first use and shared afterwards; a failed read is not retried.
    static const CloudServers servers = readServers();
    return servers;
}

bool stopCloudServer() {
    return runScript(QStringLiteral("pg-stop"));
}

bool startCloudServer() {
    return runScript(QStringLiteral("pg-start"));
}

QStringList cloudEnvironment() {
    const CloudServers& s = cloudServers();
    // These names are what the program under test reads. Building the list from cloudServers keeps
    // setting and clearing in step.
    return {
        "TAMBLO_CHECK_CLOUD_HOST=127.0.0.1",
        "TAMBLO_CHECK_CLOUD_PORT=" + QString::number(s.pgPort),
        "TAMBLO_CHECK_CLOUD_PASSWORD=" + s.pgPassword,
        "TAMBLO_CHECK_CLOUD_SSLROOTCERT=" + s.pgSslRootCert,
        "TAMBLO_CHECK_UPDATE_HOST=127.0.0.1",
        "TAMBLO_CHECK_UPDATE_PORT=" + QString::number(s.ftpPort),
        "TAMBLO_CHECK_UPDATE_USER=" + s.ftpUser,
        "TAMBLO_CHECK_UPDATE_PASSWORD=" + s.ftpPassword,
    };
}

void setCloudEnvironment() {
    for (const QString& assignment : cloudEnvironment()) {
        // Splitting at the first '=' keeps any '=' inside a value; names go out as Latin-1 and
        // values as UTF-8.
        const qsizetype eq = assignment.indexOf(u'=');
        qputenv(assignment.left(eq).toLatin1().constData(), assignment.mid(eq + 1).toUtf8());
    }
}

void clearCloudEnvironment() {
    for (const QString& assignment : cloudEnvironment()) {
        // Unsets every listed name, whether or not the test changed it.
        qunsetenv(assignment.left(assignment.indexOf(u'=')).toLatin1().constData());
    }
}

CloudDb::CloudDb() {
    static std::atomic<int> counter{0};
    // QSqlDatabase registers connections by name, so the counter gives each instance its own. A
    // fresh CloudDb made after a server restart then never clashes with a name still registered.
    m_name = QStringLiteral("cloud-test-%1").arg(++counter);
    const CloudServers& s = cloudServers();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), m_name);
    db.setHostName(QStringLiteral("127.0.0.1"));
    db.setPort(s.pgPort);
    db.setDatabaseName(QStringLiteral("tamblo_check"));
    db.setUserName(QStringLiteral("postgres"));
    db.setPassword(s.pgPassword);
    // verify-full checks the server certificate against the test root certificate and the host
    // name. A failed open is only an expectation failure, so the test goes on.
    db.setConnectOptions(QStringLiteral("sslmode=verify-full;sslrootcert=") + s.pgSslRootCert);
    EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
}

CloudDb::~CloudDb() {
    // Passing false fetches the connection without opening it, then the name is released.
    QSqlDatabase::database(m_name, false).close();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlQuery CloudDb::exec(const QString& sql, const QVariantList& values) {
    QSqlDatabase db = QSqlDatabase::database(m_name, false);
    if (!db.isOpen()) {
        // A stopped server closes the connection; reopening lets a CloudDb survive a restart.
        db.open(); // after a test restarted the server
    }
    QSqlQuery q(db);
    // HighPrecision returns numeric values as text, so amounts are not rounded through double.
    q.setNumericalPrecisionPolicy(QSql::HighPrecision);
    if (values.isEmpty()) { // TRUNCATE and the like cannot be prepared
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        return q;
    }
    EXPECT_TRUE(q.prepare(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    for (const QVariant& v : values) {
        q.addBindValue(v);
    }
    EXPECT_TRUE(q.exec()) << sql.toStdString() << ": " << q.lastError().text().toStdString();
    return q;
}

QList<QVariantMap> CloudDb::rows(const QString& sql, const QVariantList& values) {
    QSqlQuery q = exec(sql, values);
    QList<QVariantMap> result;
    while (q.next()) {
        QVariantMap row;
        const QSqlRecord record = q.record();
        for (int i = 0; i < record.count(); ++i) {
            QVariant v = record.value(i);
            if (v.typeId() == QMetaType::QString) {
                // Strings are trimmed, so padded column values compare equal to plain text.
                // Columns sharing a name overwrite one another in the map.
                v = v.toString().trimmed();
            }
            row.insert(record.fieldName(i), v);
        }
        result.append(row);
    }
    return result;
}

QVariant CloudDb::scalar(const QString& sql, const QVariantList& values) {
    QSqlQuery q = exec(sql, values);
    // Gives the first column of the first row, or an invalid QVariant when the query returns
    // nothing.
    return q.next() ? q.value(0) : QVariant();
}

void CloudDb::reset() {
    // RESTART IDENTITY resets the sequences too, so generated ids such as id_order and id_ru start
    // again from the beginning.
    exec(QStringLiteral("TRUNCATE users, orders_head, orders_tovar, run_users, db_support "
                        "RESTART IDENTITY"));
}

void CloudDb::addAccount(const QString& numDog, const QString& password, bool active) {
    // inn is bound as qlonglong so it fits the 10-digit value.
    exec(QStringLiteral("INSERT INTO users (num_dog, password, active, inn) VALUES (?, ?, ?, ?)"),
         {numDog, password, active, QVariant::fromValue<qlonglong>(7701234567)});
}

qint64 CloudDb::addPayableOrder(const QString& numDog, const QString& numDoc, int numPos,
                                const QList<Line>& lines, const QString& nal, const QString& card,
                                const QVariant& phone, const QString& email, bool isReturn) {
    // The head is stored payable: pay true, success and orderpays false. Amounts travel as text
    // and are cast to numeric to keep them exact. An invalid phone becomes a NULL typed as
    // qlonglong.
    QSqlQuery q = exec(
        QStringLiteral("INSERT INTO orders_head (num_dog, num_doc, date_doc, naim_client, "
                       "num_phone, email, summa_nal, summa_card, num_pos, return, pay, "
                       "success, orderpays) "
                       "VALUES (?, ?, current_date, ?, ?, ?, ?::numeric, ?::numeric, ?, ?, true, "
                       "false, false) RETURNING id_order"),
        {numDog, numDoc, "Покупатель " + numDoc,
         phone.isValid() ? phone : QVariant(QMetaType::fromType<qlonglong>()), email, nal, card,
         numPos, isReturn});
    // If no id came back, the expectation fails and id is 0.
    EXPECT_TRUE(q.next());
    const qint64 id = q.value(0).toLongLong();
    for (const Line& line : lines) {
        exec(QStringLiteral("INSERT INTO orders_tovar (id_orders, code, naim, kolvo, price, "
                            "summa, summ_discount, nalog) VALUES (?, ?, ?, ?::numeric, "
                            "?::numeric, ?::numeric, ?::numeric, 1)"),
             {id, line.code, line.naim, line.kolvo, line.price, line.summa, line.discount});
    }
    return id;
}

void CloudTest::SetUp() {
    ServerContextTest::SetUp();
    // As start-up does: a cloud order found signed is finished through this cloud.
    registerCloudOrderJournal(ctx, std::shared_ptr<CloudService>(&cloud, [](CloudService*) {}));
    setCloudEnvironment();
    cloudDb.reset();
    setAccount(kAccount, kAccountPassword);
}

void CloudTest::TearDown() {
    // Closes first, so an open connection never carries into the next test.
    cloud.connection.close();
    clearCloudEnvironment();
}

void CloudTest::setAccount(const QString& numDog, const QString& password) {
    updateSettings([&](SettingsRecord& s) {
        s.Num_dog_cloud = numDog;
        s.password_cloud = password;
    });
}
