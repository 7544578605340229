#include "cloud/cloud_connection.h"
#include "cloud_test_support.h"

#include <QtEndian>
#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// A server that answers on the cloud's port as PostgreSQL would, but declines TLS (it answers
// the client's SSLRequest with 'N') and then asks for the password in clear: what a machine
// that took the cloud's address would do. It keeps every byte it is sent.
class DecliningServer {
public:
    DecliningServer() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        EXPECT_EQ(::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), size), 0);
        EXPECT_EQ(::listen(m_listen, 8), 0);
        ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &size);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~DecliningServer() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        ::close(m_listen);
    }
    int port() const { return m_port; }
    // Everything the clients sent, once they are done.
    QByteArray received() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        return m_received;
    }

private:
    // One message of the client: its bytes, or empty when it sent nothing more in time.
    static QByteArray readMessage(int fd, bool startup) {
        QByteArray bytes;
        const qsizetype header = startup ? 4 : 5;
        auto readSome = [&](qsizetype want) {
            while (bytes.size() < want) {
                pollfd p{fd, POLLIN, 0};
                if (::poll(&p, 1, 2000) <= 0) {
                    return false;
                }
                char buffer[4096];
                const ssize_t n = ::read(
                    fd, buffer, size_t(std::min<qsizetype>(sizeof buffer, want - bytes.size())));
                if (n <= 0) {
                    return false;
                }
                bytes.append(buffer, n);
            }
            return true;
        };
        if (!readSome(header)) {
            return bytes;
        }
        const qint32 length = qFromBigEndian<qint32>(bytes.constData() + header - 4);
        readSome(header - 4 + length);
        return bytes;
    }

    void converse(int fd) {
        QByteArray message = readMessage(fd, true);
        m_received += message;
        // SSLRequest or GSSENCRequest: declined, then the startup message comes in clear.
        for (int request = 0; request < 2 && message.size() == 8; ++request) {
            const qint32 code = qFromBigEndian<qint32>(message.constData() + 4);
            if (code != 80877103 && code != 80877104) {
                break;
            }
            ::send(fd, "N", 1, MSG_NOSIGNAL);
            message = readMessage(fd, true);
            m_received += message;
        }
        // AuthenticationCleartextPassword: send the password as it is.
        const char askPassword[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
        ::send(fd, askPassword, sizeof askPassword, MSG_NOSIGNAL);
        m_received += readMessage(fd, false);
    }

    void serve() {
        while (!m_stop) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                continue;
            }
            const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                converse(fd);
                ::close(fd);
            }
        }
    }

    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    QByteArray m_received; // the server thread's until it has ended
};

class CloudTls : public ServerContextTest {
protected:
    void SetUp() override {
        ServerContextTest::SetUp();
        setCloudEnvironment();
    }
    void TearDown() override {
        clearCloudEnvironment();
        qunsetenv("TAMBLO_CHECK_CLOUD_SSLMODE");
        ServerContextTest::TearDown();
    }
};

TEST_F(CloudTls, AServerThatDeclinesTlsNeverGetsThePassword) {
    struct Case {
        const char* mode; // nullptr: the default
        bool passwordSent;
    };
    // "prefer" shows that the server would have had it: the password of the link without TLS.
    for (const Case c : {Case{nullptr, false}, Case{"require", false}, Case{"prefer", true}}) {
        if (c.mode) {
            qputenv("TAMBLO_CHECK_CLOUD_SSLMODE", c.mode);
        } else {
            qunsetenv("TAMBLO_CHECK_CLOUD_SSLMODE");
        }
        DecliningServer fake;
        qputenv("TAMBLO_CHECK_CLOUD_PORT", QByteArray::number(fake.port()));
        CloudConnection connection;
        EXPECT_THROW(connection.open(ctx.sql()), CloudError) << (c.mode ? c.mode : "default");
        const QByteArray received = fake.received();
        EXPECT_EQ(received.contains(cloudServers().pgPassword.toUtf8()), c.passwordSent)
            << (c.mode ? c.mode : "default");
    }
}

TEST_F(CloudTls, TheCloudIsReachedOnlyWithACertificateItsAuthoritiesSigned) {
    CloudConnection connection;
    ASSERT_NO_THROW(connection.open(ctx.sql())); // the test authority, verify-full
    connection.close();
    // The system's authorities never signed the test server's certificate.
    qputenv("TAMBLO_CHECK_CLOUD_SSLROOTCERT", "");
    try {
        connection.open(ctx.sql());
        ADD_FAILURE() << "connected without a trusted certificate";
    } catch (const CloudError& e) {
        EXPECT_TRUE(e.message().contains("certificate")) << e.message().toStdString();
    }
    qputenv("TAMBLO_CHECK_CLOUD_SSLMODE", "bogus");
    EXPECT_THROW(connection.open(ctx.sql()), CloudError);
    const std::optional<QString> warning = cloudTlsWarning(ctx.sql());
    ASSERT_TRUE(warning);
    EXPECT_TRUE(warning->startsWith("Ошибка. Неверное значение CLOUD_SSLMODE - bogus"));
}

} // namespace
