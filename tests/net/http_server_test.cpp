#include "common/monitor_log.h"
#include "net/access_policy.h"
#include "net/http_server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

const QString kLocalOnly = "127.0.0.0/8";

int freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Answers with what it saw; can hold requests until enough of them are in flight at once.
class EchoHandler final : public HttpHandler {
public:
    HttpResponse handle(const HttpRequest& request) override {
        {
            std::unique_lock lock(mutex);
            ++calls;
            last = request;
            ++inFlight;
            maxInFlight = std::max(maxInFlight, inFlight);
            changed.notify_all();
            if (inFlight >= holdUntil) {
                holdUntil = 0; // all there at once: nobody is held any more
            }
            changed.wait_for(lock, std::chrono::seconds(5), [this] { return holdUntil == 0; });
            --inFlight;
        }
        if (request.path == "/none") {
            return HttpResponse::notServed();
        }
        return HttpResponse::text(request.bodyTooLarge
                                      ? QByteArray("too large")
                                      : "got " + QByteArray::number(request.body.size()));
    }

    std::mutex mutex;
    std::condition_variable changed;
    HttpRequest last;
    int calls = 0;
    int inFlight = 0;
    int maxInFlight = 0;
    int holdUntil = 0;
};

class HttpServerTest : public ::testing::Test {
protected:
    void start(const QString& allow = kLocalOnly, const QString& token = {}) {
        port = freePort();
        ASSERT_TRUE(server.start(port, AccessPolicy(allow, token)));
    }
    httplib::Client client() const { return httplib::Client("127.0.0.1", port); }

    MonitorLog log;
    EchoHandler handler;
    HttpServer server{"web сервер", &handler, &log};
    int port = 0;
};

// Sends raw bytes and returns everything the server answers before closing or going quiet.
std::string rawExchange(int port, const std::string& bytes) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return {};
    }
    ::send(fd, bytes.data(), bytes.size(), 0);
    timeval tv{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::string answer;
    char buf[4096];
    ssize_t n = 0;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
        answer.append(buf, static_cast<size_t>(n));
        if (answer.find("\r\n\r\n") != std::string::npos) {
            break;
        }
    }
    ::close(fd);
    return answer;
}

TEST_F(HttpServerTest, PassesRequestsToTheHandler) {
    start();
    auto c = client();
    const auto posted = c.Post("/check", "abc", "application/json");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 200);
    EXPECT_EQ(posted->body, "got 3");
    EXPECT_EQ(handler.last.method, "POST");
    EXPECT_EQ(handler.last.path, "/check");
    EXPECT_EQ(handler.last.remoteAddress, "127.0.0.1");
    EXPECT_EQ(handler.last.header("content-type"), "application/json");

    const auto notServed = c.Get("/none");
    ASSERT_TRUE(notServed);
    EXPECT_EQ(notServed->status, 404);
    EXPECT_TRUE(notServed->body.empty());
    const auto put = c.Put("/check", "x", "text/plain");
    ASSERT_TRUE(put);
    EXPECT_TRUE(put->body.empty());
    EXPECT_EQ(handler.calls, 2) << "other methods never reach the handler";
}

TEST_F(HttpServerTest, APostWithoutLengthHasNoBodyAndIsAnsweredAtOnce) {
    start();
    const auto started = std::chrono::steady_clock::now();
    const std::string answer = rawExchange(port, "POST /check HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(900));
    EXPECT_FALSE(handler.last.hasBody());
}

TEST_F(HttpServerTest, ABodyOverTheLimitIsNotKeptAndTheConnectionStaysUsable) {
    start();
    auto c = client();
    c.set_keep_alive(true);
    const std::string big(HttpServer::kMaxBodyBytes + 1, 'a');
    const auto declared = c.Post("/check", big, "text/plain");
    ASSERT_TRUE(declared);
    EXPECT_EQ(declared->status, 200);
    EXPECT_EQ(declared->body, "too large");
    EXPECT_TRUE(handler.last.body.isEmpty());

    // The same connection serves the next request as it should.
    const auto next = c.Post("/check", "xy", "text/plain");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "got 2");

    // A chunked body is stopped by its size too.
    const auto chunked = c.Post(
        "/check",
        [&](size_t offset, httplib::DataSink& sink) {
            if (offset < big.size()) {
                sink.write(big.data() + offset, std::min<size_t>(65536, big.size() - offset));
            } else {
                sink.done();
            }
            return true;
        },
        "text/plain");
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->body, "too large");
    const std::string exact(HttpServer::kMaxBodyBytes, 'b');
    const auto atLimit = c.Post("/check", exact, "text/plain");
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->body, "got " + std::to_string(exact.size()));
}

TEST_F(HttpServerTest, EveryKeepAliveConnectionHasAThreadOfItsOwn) {
    start();
    constexpr int kConnections = 20;
    handler.holdUntil = kConnections; // the first requests wait until all are in the handler
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < kConnections; ++i) {
        clients.emplace_back([&] {
            auto c = client();
            c.set_keep_alive(true);
            for (int r = 0; r < 3; ++r) {
                const auto res = c.Post("/check", "x", "text/plain");
                if (res && res->status == 200) {
                    ++answered;
                }
            }
        });
    }
    for (auto& t : clients) {
        t.join();
    }
    EXPECT_EQ(answered, 3 * kConnections);
    EXPECT_EQ(handler.maxInFlight, kConnections);
}

TEST_F(HttpServerTest, APeerOutsideTheAllowedNetworksIsRefused) {
    start("10.0.0.0/8, 192.168.0.0/16");
    auto c = client();
    for (int i = 0; i < 3; ++i) {
        const auto refused = c.Post("/check", std::string(5000, 'x'), "text/plain");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->status, 403);
        EXPECT_TRUE(refused->body.empty());
    }
    EXPECT_EQ(handler.calls, 0);
    // One line a minute for an address, however often it knocks.
    const QString line = "Отклонён запрос к web сервер с адреса 127.0.0.1: адрес не входит в "
                         "список разрешённых (HTTP_ALLOW)";
    EXPECT_EQ(log.lines().count(line), 1) << log.lines().join('\n').toStdString();
}

TEST_F(HttpServerTest, ATokenMustComeWithEveryRequest) {
    start(kLocalOnly, "s3cret");
    struct Case {
        const char* authorization;
        int status;
    };
    const Case cases[] = {
        {nullptr, 403},        {"Bearer wrong", 403},  {"s3cret", 403},
        {"Basic s3cret", 403}, {"Bearer s3cret", 200},
    };
    for (const Case& c : cases) {
        httplib::Headers headers;
        if (c.authorization) {
            headers.emplace("Authorization", c.authorization);
        }
        const auto res = client().Post("/check", headers, "x", "text/plain");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, c.status) << (c.authorization ? c.authorization : "none");
    }
    EXPECT_EQ(handler.calls, 1);
    EXPECT_EQ(log.lines().size(), 1);
    EXPECT_FALSE(log.lines().join(' ').contains("s3cret"));
}

TEST_F(HttpServerTest, APortThatCannotBeBoundLeavesTheServerOff) {
    start();
    HttpServer second("сервер мобильных касс", &handler, &log);
    EXPECT_FALSE(second.start(port, AccessPolicy(kLocalOnly, {})));
    EXPECT_FALSE(second.isRunning());
    EXPECT_FALSE(second.start(0, AccessPolicy(kLocalOnly, {})));
    EXPECT_FALSE(second.start(65536, AccessPolicy(kLocalOnly, {})));

    server.stop();
    EXPECT_FALSE(server.isRunning());
    EXPECT_FALSE(client().Post("/check", "x", "text/plain"));
    // The port is free again.
    EXPECT_TRUE(second.start(port, AccessPolicy(kLocalOnly, {})));
}

TEST(AccessPolicy, AddressesAndNetworks) {
    const AccessPolicy policy(
        "127.0.0.0/8, ::1; 10.0.0.0/8 172.16.0.0/12,192.168.0.0/16, fc00::/7, 203.0.113.7, "
        "bogus, 300.1.1.1/8",
        {});
    EXPECT_EQ(policy.invalidEntries(), QStringList({"bogus", "300.1.1.1/8"}));
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},       {"127.8.9.10", true},   {"::1", true},
        {"10.1.2.3", true},        {"172.31.255.1", true}, {"172.32.0.1", false},
        {"192.168.7.7", true},     {"fd12::1", true},      {"203.0.113.7", true},
        {"203.0.113.8", false},    {"8.8.8.8", false},     {"::ffff:10.0.0.5", true},
        {"::ffff:8.8.8.8", false}, {"2001:db8::1", false}, {"", false},
    };
    for (const auto& [address, allowed] : cases) {
        EXPECT_EQ(policy.check(address, {}) == AccessPolicy::Verdict::Allowed, allowed) << address;
    }
    EXPECT_EQ(AccessPolicy("", {}).check("127.0.0.1", {}), AccessPolicy::Verdict::AddressRefused);
}

} // namespace
