/*
 * Exercises HttpServer end to end over real sockets. Each fixture test starts the server on a port
 * the kernel has just handed out, then talks to it through HttpClient or RawConnection. It checks
 * what EchoHandler saw and what MonitorLog recorded. EchoHandler counts calls, keeps the last
 * request and can hold requests inside handle() until a given number are in at once, which makes
 * concurrency and stop() behaviour observable. The tests cover framing, body limits, access
 * refusal, deadlines, per-address caps, stopping, binding and IPv6, and a last test checks
 * AccessPolicy's address matching on its own.
 */
#include "common/monitor_log.h"
#include "net/access_policy.h"
#include "net/http_server.h"
#include "support/http_client.h"
#include "support/raw_connection.h"

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const QString kLocalOnly = "127.0.0.0/8";

// Free on every address: the tests' clients come from several loopback addresses.
int freePort() {
    // Binding to port 0 lets the kernel pick an unused port; getsockname reads the number back and
    // the socket is closed so the server can bind that number afterwards.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
    ::close(fd);
    return ntohs(addr.sin_port);
}

// Answers with what it saw; can hold requests until enough of them are in flight at once.
class EchoHandler final : public HttpHandler {
public:
    // Every call is counted, remembered and added to inFlight under the mutex, then waits up to 5
    // s until holdUntil is 0. The call that brings inFlight up to holdUntil clears it, and every
    // waiter is let go: with holdUntil 20, nineteen calls wait and the twentieth releases them
    // all. notify_all comes before the clear, but woken threads re-check only once this thread
    // releases the lock, by which time holdUntil is 0. With holdUntil at 0 no call waits.
    HttpResponse handle(const HttpRequest& request) override {
        {
            std::unique_lock lock(mutex);
            ++calls;
            last = request;
            ++inFlight;
            maxInFlight = std::max(maxInFlight, inFlight);
            // Wakes a test thread waiting on inFlight as well as the held calls.
            changed.notify_all();
            if (inFlight >= holdUntil) {
                holdUntil = 0; // all there at once: nobody is held any more
            }
            changed.wait_for(lock, std::chrono::seconds(5), [this] { return holdUntil == 0; });
            --inFlight;
        }
        // notServed is what the server sends as an empty 404, as PassesRequestsToTheHandler
        // checks.
        if (request.path == "/none") {
            return HttpResponse::notServed();
        }
        // An over-limit body arrives empty, so the flag is reported instead of a size.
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
    // Number of concurrent calls that releases them all; 0 means no call is held. Tests set it
    // before any request is sent, or under the mutex.
    int holdUntil = 0;
};

class HttpServerTest : public ::testing::Test {
protected:
    // Each start picks a new free port. A failed start ends only this helper, because ASSERT_TRUE
    // returns from the function it is in.
    void start(const QString& allow = kLocalOnly, const QString& token = {}) {
        port = freePort();
        ASSERT_TRUE(server.start(port, AccessPolicy(allow, token)));
    }
    HttpClient client() const { return HttpClient(port); }
    // Read under the handler's mutex because handler threads update the count concurrently.
    int calls() {
        std::lock_guard lock(handler.mutex);
        return handler.calls;
    }
    // A request of a well-behaved client, answered as it should be.
    bool served() {
        // Sends an explicit text/plain type, and the answer must echo the 3-byte body size.
        const auto answer = client().post("/check", "abc", {}, "text/plain");
        return answer && answer->status == 200 && answer->body == "got 3";
    }

    MonitorLog log;
    EchoHandler handler;
    // Declared after log and handler, so both exist before the server takes their addresses and
    // both outlive it, since members are destroyed in reverse order.
    HttpServer server{"web серверу", &handler, &log};
    int port = 0;
};

TEST_F(HttpServerTest, PassesRequestsToTheHandler) {
    start();
    HttpClient c = client();
    const auto posted = c.post("/check", "abc");
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->status, 200);
    EXPECT_EQ(posted->body, "got 3");
    // HttpResponse::text answers with text/plain.
    EXPECT_EQ(posted->header("Content-Type"), "text/plain");
    EXPECT_EQ(handler.last.method, "POST");
    EXPECT_EQ(handler.last.path, "/check");
    EXPECT_EQ(handler.last.remoteAddress, "127.0.0.1");
    // Without a content type argument the client sends application/json; the handler's lookup here
    // is written in lower case.
    EXPECT_EQ(handler.last.header("content-type"), "application/json");

    const auto status = c.get("/status?registrars=1");
    ASSERT_TRUE(status);
    EXPECT_EQ(handler.last.path, "/status");
    // The query string is split off the path and exposed through param.
    EXPECT_EQ(handler.last.param("registrars"), "1");

    const auto notServed = c.get("/none");
    ASSERT_TRUE(notServed);
    EXPECT_EQ(notServed->status, 404);
    EXPECT_TRUE(notServed->body.empty());
    const auto put = c.send("PUT", "/check");
    ASSERT_TRUE(put);
    EXPECT_EQ(put->status, 404);
    EXPECT_TRUE(put->body.empty());
    // The three calls are the POST, the GET of /status and the GET of /none; the PUT gets a 404
    // without a call.
    EXPECT_EQ(calls(), 3) << "other methods never reach the handler";
}

TEST_F(HttpServerTest, APostWithoutLengthHasNoBodyAndIsAnsweredAtOnce) {
    start();
    RawConnection c(port);
    // There is neither Content-Length nor Transfer-Encoding, so the server must not wait for body
    // bytes, or receive would run out its 5 s.
    ASSERT_TRUE(c.send("POST /check HTTP/1.1\r\nHost: x\r\n\r\n"));
    const std::string answer = c.receive(5s);
    EXPECT_NE(answer.find("200 OK"), std::string::npos) << answer;
    EXPECT_FALSE(handler.last.hasBody());
}

TEST_F(HttpServerTest, ABodyOverTheLimitIsNotKeptAndTheConnectionStaysUsable) {
    start();
    HttpClient c = client();
    // One byte over the limit; the request still reaches the handler with bodyTooLarge set and an
    // empty body, and the 200 shows it was handled.
    const std::string big(HttpServer::kMaxBodyBytes + 1, 'a');
    const auto declared = c.post("/check", big, {}, "text/plain");
    ASSERT_TRUE(declared);
    EXPECT_EQ(declared->status, 200);
    EXPECT_EQ(declared->body, "too large");
    EXPECT_TRUE(handler.last.body.isEmpty());

    // The same connection serves the next request as it should.
    const auto next = c.post("/check", "xy", {}, "text/plain");
    ASSERT_TRUE(next);
    EXPECT_EQ(next->body, "got 2");

    // A chunked body is stopped by its size too.
    const auto chunked = c.postChunked("/check", big);
    ASSERT_TRUE(chunked);
    EXPECT_EQ(chunked->body, "too large");
    // Exactly kMaxBodyBytes is still accepted, so the limit is inclusive.
    const std::string exact(HttpServer::kMaxBodyBytes, 'b');
    const auto atLimit = c.postChunked("/check", exact);
    ASSERT_TRUE(atLimit);
    EXPECT_EQ(atLimit->body, "got " + std::to_string(exact.size()));
}

TEST_F(HttpServerTest, EverySpellingOfChunkedIsReadAndNoOtherCodingIs) {
    start();
    struct Case {
        const char* framing;
        const char* status; // the answer's status line
        bool handled;
    };
    // One chunk of 3 bytes followed by the terminating zero-size chunk.
    const char* chunkedBody = "3\r\nabc\r\n0\r\n\r\n";
    // Only a single Transfer-Encoding of chunked, in any letter case, is read. Another coding, a
    // list ending in chunked, or a repeated header gets 501, and chunked together with
    // Content-Length gets 400. Every unhandled case must also close the connection.
    const Case cases[] = {
        {"Transfer-Encoding: chunked", "200 OK", true},
        {"Transfer-Encoding: Chunked", "200 OK", true},
        {"Transfer-Encoding: CHUNKED", "200 OK", true},
        {"Transfer-Encoding: gzip, chunked", "501", false},
        {"Transfer-Encoding: gzip", "501", false},
        {"Transfer-Encoding: chunked\r\nContent-Length: 14", "400", false},
        {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked", "501", false},
    };
    for (const Case& c : cases) {
        // A new connection per case, so a connection closed by one case cannot spoil the next; the
        // call delta shows whether the handler was reached.
        const int before = calls();
        RawConnection connection(port);
        ASSERT_TRUE(connection.send(std::string("POST /check HTTP/1.1\r\nHost: x\r\n") + c.framing +
                                    "\r\n\r\n" + chunkedBody));
        const std::string answer = connection.receive(5s);
        EXPECT_NE(answer.find(std::string("HTTP/1.1 ") + c.status), std::string::npos)
            << c.framing << ": " << answer;
        EXPECT_EQ(calls(), before + (c.handled ? 1 : 0)) << c.framing;
        if (c.handled) {
            EXPECT_EQ(handler.last.body, "abc") << c.framing;
        } else {
            EXPECT_TRUE(connection.closedWithin(2s)) << c.framing;
        }
    }
    // Two lengths that disagree could be read two ways.
    RawConnection twoLengths(port);
    // Content-Length values of 3 and 5 disagree, and the request gets 400.
    ASSERT_TRUE(twoLengths.send(
        "POST /check HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\nContent-Length: 5\r\n\r\nabcde"));
    EXPECT_NE(twoLengths.receive(5s).find("HTTP/1.1 400"), std::string::npos);
}

TEST_F(HttpServerTest, RequestsOfManyConnectionsAreHandledAtOnce) {
    start();
    constexpr int kConnections = 20;
    // The handlers wait until all 20 are inside, so maxInFlight reaches 20 only if the server runs
    // 20 requests at once. Served fewer at a time, each would sit out the 5 s wait and maxInFlight
    // would stay below 20.
    handler.holdUntil = kConnections; // the first requests wait until all are in the handler
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int i = 0; i < kConnections; ++i) {
        clients.emplace_back([&] {
            HttpClient c = client();
            // Three requests per client reuse its connection after the held first round.
            for (int r = 0; r < 3; ++r) {
                const auto res = c.post("/check", "x", {}, "text/plain");
                if (res && res->status == 200) {
                    ++answered;
                }
            }
        });
    }
    for (auto& t : clients) {
        t.join();
    }
    // 20 connections × 3 requests = 60 answers.
    EXPECT_EQ(answered, 3 * kConnections);
    EXPECT_EQ(handler.maxInFlight, kConnections);
}

TEST_F(HttpServerTest, ARefusedPeerIsClosedBeforeAByteOfItIsRead) {
    start("127.0.0.1");
    // Endless headers, and a compressed body: closed without an answer, nothing taken.
    RawConnection headers(port, "127.0.0.2");
    ASSERT_TRUE(headers.connected());
    const std::string header = "X-Fill: " + std::string(64 * 1024, 'a') + "\r\n";
    bool accepted = headers.send("POST /check HTTP/1.1\r\nHost: x\r\n");
    size_t sent = 0;
    // Sends 64 KiB header lines, up to 100 MiB in all, until a send fails. A failing send shows
    // the peer was dropped; more than 16 MiB accepted would mean the server read the headers in.
    for (; accepted && sent < 100u * 1024 * 1024; sent += header.size()) {
        accepted = headers.send(header);
    }
    EXPECT_FALSE(accepted);
    EXPECT_LT(sent, 16u * 1024 * 1024) << "the server took the headers in";
    EXPECT_EQ(headers.receive(2s), "<closed>");

    RawConnection gzip(port, "127.0.0.3");
    gzip.send("POST /check HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\n"
              "Content-Length: 1000000\r\n\r\n" +
              std::string(60000, '\x1f'));
    EXPECT_EQ(gzip.receive(2s), "<closed>");
    EXPECT_EQ(calls(), 0);

    // One line a minute for an address, however often it knocks; an allowed peer is served
    // meanwhile.
    for (int i = 0; i < 3; ++i) {
        RawConnection again(port, "127.0.0.2");
        EXPECT_TRUE(again.closedWithin(2s));
    }
    EXPECT_TRUE(served());
    const QString line = "Отклонён запрос к web серверу с адреса 127.0.0.2: адрес не входит в "
                         "список разрешённых (HTTP_ALLOW)";
    EXPECT_EQ(log.lines().count(line), 1) << log.lines().join('\n').toStdString();
    EXPECT_EQ(log.lines().size(), 2) << log.lines().join('\n').toStdString();
}

TEST_F(HttpServerTest, ATokenMustComeWithEveryRequest) {
    port = freePort();
    // The third argument is the name the refusal log line shows. The token must come under the
    // Bearer scheme, in any letter case, followed by a space.
    ASSERT_TRUE(server.start(port, AccessPolicy(kLocalOnly, "s3cret", "MOBILE_TOKEN")));
    struct Case {
        const char* authorization;
        long status;
    };
    // A missing header, a wrong token, a bare token, another scheme or a missing space all get
    // 403. Only the three Bearer spellings reach the handler, hence calls() is 3.
    const Case cases[] = {
        {nullptr, 403},         {"Bearer wrong", 403},  {"s3cret", 403},
        {"Basic s3cret", 403},  {"Bearers3cret", 403},  {"Bearer s3cret", 200},
        {"bearer s3cret", 200}, {"BEARER s3cret", 200},
    };
    for (const Case& c : cases) {
        HttpHeaders headers;
        if (c.authorization) {
            headers.emplace_back("Authorization", c.authorization);
        }
        // A refused request is answered before its body is read.
        const auto res = client().post("/check", std::string(300000, 'x'), headers);
        ASSERT_TRUE(res) << (c.authorization ? c.authorization : "none");
        EXPECT_EQ(res->status, c.status) << (c.authorization ? c.authorization : "none");
    }
    EXPECT_EQ(calls(), 3);
    EXPECT_EQ(log.lines(), QStringList{"Отклонён запрос к web серверу с адреса 127.0.0.1: нет "
                                       "верного ключа доступа (MOBILE_TOKEN)"});
    EXPECT_FALSE(log.lines().join(' ').contains("s3cret"));
}

// Slow, silent and lingering connections are closed on their deadlines, while the event loop
// goes on serving everybody else.
TEST_F(HttpServerTest, NoConnectionHoldsTheServer) {
    // The limits are set before start(); short deadlines keep the test within a few seconds.
    server.setTimeLimits(1500ms, 1s);
    start();
    constexpr int kSlow = 60;
    std::vector<std::unique_ptr<RawConnection>> slow;
    for (int i = 0; i < kSlow; ++i) {
        slow.push_back(std::make_unique<RawConnection>(port, "127.0.0.2"));
        ASSERT_TRUE(slow.back()->send("POST /check HTTP/1.1\r\nHost: x\r\n"));
    }
    RawConnection silent(port, "127.0.0.3");
    RawConnection slowBody(port, "127.0.0.3");
    ASSERT_TRUE(slowBody.send("POST /check HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\n"));
    const auto began = Clock::now();
    bool allServed = true;
    int servedCount = 0;
    int cut = 0;
    // One header byte every 100 ms: never idle, never whole.
    while (Clock::now() - began < 4s && cut < kSlow) {
        allServed = allServed && served();
        ++servedCount;
        cut = 0;
        for (auto& c : slow) {
            cut += c->send("X") ? 0 : 1;
        }
        slowBody.send("x");
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_TRUE(allServed);
    EXPECT_EQ(cut, kSlow) << "slow headers were not cut";
    EXPECT_TRUE(silent.closedWithin(1s));
    EXPECT_TRUE(slowBody.closedWithin(1s));
    // Equal counts mean every handler call came from served(), and none from the slow, silent or
    // slow-body connections.
    EXPECT_EQ(calls(), servedCount) << "nothing of them reached the handler";

    // A kept-alive connection is closed once it has been idle for the idle time.
    RawConnection keptAlive(port);
    // After the answer the connection is left open and silent; it must be closed within 3 s.
    ASSERT_TRUE(keptAlive.send("POST /check HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx"));
    EXPECT_NE(keptAlive.receive(2s).find("200 OK"), std::string::npos);
    EXPECT_TRUE(keptAlive.closedWithin(3s));
}

TEST_F(HttpServerTest, ConnectionsAreCappedPerAddress) {
    start();
    // Which ones are closed depends on the order in which they are accepted: count them.
    constexpr unsigned kOver = 10;
    std::vector<std::unique_ptr<RawConnection>> held;
    // Opens kMaxConnectionsPerAddress + 10 connections from one address; after half a second
    // exactly 10 of them must be closed, whichever they are.
    for (unsigned i = 0; i < HttpServer::kMaxConnectionsPerAddress + kOver; ++i) {
        held.push_back(std::make_unique<RawConnection>(port, "127.0.0.2"));
    }
    std::this_thread::sleep_for(500ms);
    unsigned closed = 0;
    for (auto& c : held) {
        closed += c->closedWithin(10ms) ? 1 : 0;
    }
    EXPECT_EQ(closed, kOver);
    EXPECT_TRUE(served()) << "another address is served";
}

TEST_F(HttpServerTest, StopClosesEveryConnectionAtOnce) {
    server.setTimeLimits(60s, 60s);
    start("127.0.0.1");
    std::vector<std::unique_ptr<RawConnection>> siege;
    for (int i = 0; i < 100; ++i) {
        siege.push_back(std::make_unique<RawConnection>(port, "127.0.0.1"));
        siege.back()->send(i % 2 ? "POST /check HTTP/1.1\r\n" : "");
        siege.push_back(std::make_unique<RawConnection>(port, "127.0.0.9")); // refused
    }
    // A request in the handler finishes and is answered; one waiting for the handler is not.
    handler.holdUntil = 100;
    std::thread inHandler([&] {
        const auto answer = client().post("/check", "x");
        EXPECT_TRUE(answer && answer->body == "got 1");
    });
    {
        std::unique_lock lock(handler.mutex);
        // stop() is called only after the request is inside the handler.
        ASSERT_TRUE(handler.changed.wait_for(lock, 5s, [&] { return handler.inFlight == 1; }));
    }
    std::thread release([&] {
        std::this_thread::sleep_for(300ms);
        std::lock_guard lock(handler.mutex);
        handler.holdUntil = 0;
        handler.changed.notify_all();
    });
    const auto began = Clock::now();
    server.stop();
    const auto took = Clock::now() - began;
    release.join();
    inHandler.join();
    // stop() returns in under 5 s despite 200 open connections and 60 s limits. The held request
    // still gets "got 1", and every siege connection closes within a second.
    EXPECT_LT(took, 5s) << "stop waited for the connections";
    EXPECT_FALSE(server.isRunning());
    for (auto& c : siege) {
        EXPECT_TRUE(c->closedWithin(1s));
    }
}

// Every worker there is runs once; then a request is left to the workers only as the server
// stops (its handler decides late): it is dropped, and stop() does not wait for it.
TEST(HttpServerStop, ARequestLeftToTheWorkersAsTheServerStopsIsDropped) {
    // Each call blocks until kMaxWorkers calls have arrived or 5 s pass, so the busy requests
    // occupy every worker at once.
    class LateHandler final : public HttpHandler {
    public:
        HttpResponse handle(const HttpRequest&) override {
            std::unique_lock lock(mutex);
            ++handled;
            changed.notify_all();
            changed.wait_for(lock, 5s, [this] { return handled >= HttpServer::kMaxWorkers; });
            return HttpResponse::text("ok");
        }
        // For /late it blocks until the test sets decide, after stop() has begun, and then returns
        // false; the Done argument is not used.
        bool handleLater(const HttpRequest& request, Done&) override {
            if (request.path == "/late") {
                std::unique_lock lock(mutex);
                entered = true;
                changed.notify_all();
                changed.wait(lock, [this] { return decide; });
            }
            return false;
        }
        std::mutex mutex;
        std::condition_variable changed;
        int handled = 0;
        bool entered = false;
        bool decide = false;
    };
    // Left behind, not destroyed, should stop() never return.
    struct Rig {
        LateHandler handler;
        MonitorLog log;
        HttpServer server{"web серверу", &handler, &log};
        std::promise<void> stopped;
    };
    // Owning the rig through a unique_ptr lets the failure path give up ownership.
    auto rig = std::make_unique<Rig>();
    const int port = freePort();
    ASSERT_TRUE(rig->server.start(port, AccessPolicy(kLocalOnly, {})));
    const std::string request = "POST /check HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx";
    std::vector<std::unique_ptr<RawConnection>> busy;
    // kMaxWorkers connections with one request each; all answers arriving within the 5 s show
    // every worker ran at once.
    for (int i = 0; i < HttpServer::kMaxWorkers; ++i) {
        busy.push_back(std::make_unique<RawConnection>(port));
        ASSERT_TRUE(busy.back()->send(request));
    }
    for (auto& c : busy) {
        ASSERT_NE(c->receive(5s).find("200 OK"), std::string::npos);
    }

    RawConnection late(port);
    ASSERT_TRUE(late.send("POST /late HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx"));
    {
        std::unique_lock lock(rig->handler.mutex);
        ASSERT_TRUE(rig->handler.changed.wait_for(lock, 5s, [&] { return rig->handler.entered; }));
    }
    // The thread gets a raw pointer, which stays valid after rig.release().
    Rig* r = rig.get();
    std::thread stopping([r] {
        r->server.stop();
        r->stopped.set_value();
    });
    std::this_thread::sleep_for(300ms); // stop() is under way
    {
        std::lock_guard lock(rig->handler.mutex);
        rig->handler.decide = true;
        rig->handler.changed.notify_all();
    }
    // On timeout the thread is detached and the rig leaked, so no destructor runs under a server
    // that is still stopping.
    if (rig->stopped.get_future().wait_for(5s) != std::future_status::ready) {
        stopping.detach();
        (void)rig.release();
        FAIL() << "stop() waits for a request nobody serves";
    }
    stopping.join();
    // The late request is dropped: it gets no answer, and its connection closes.
    EXPECT_TRUE(late.closedWithin(1s));
}

TEST_F(HttpServerTest, APortThatCannotBeBoundLeavesTheServerOff) {
    start();
    HttpServer second("серверу мобильных касс", &handler, &log);
    // The fixture server holds the port, so the second start fails and leaves that server off;
    // ports 0 and 65536 fail too.
    EXPECT_FALSE(second.start(port, AccessPolicy(kLocalOnly, {})));
    EXPECT_FALSE(second.isRunning());
    EXPECT_FALSE(second.start(0, AccessPolicy(kLocalOnly, {})));
    EXPECT_FALSE(second.start(65536, AccessPolicy(kLocalOnly, {})));

    server.stop();
    EXPECT_FALSE(server.isRunning());
    // After stop the port no longer answers, so the client gets nothing.
    EXPECT_FALSE(client().post("/check", "x"));
    // The port is free again.
    EXPECT_TRUE(second.start(port, AccessPolicy(kLocalOnly, {})));
}

TEST_F(HttpServerTest, ListensOnIPv6WhenTheAllowedNetworksNameIt) {
    // Probes for IPv6 loopback by binding a socket to ::1 with port 0; a failed socket() gives -1,
    // which is caught before bind.
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 loop6{};
    loop6.sin6_family = AF_INET6;
    loop6.sin6_addr = in6addr_loopback;
    const bool hasIPv6 =
        probe >= 0 && ::bind(probe, reinterpret_cast<sockaddr*>(&loop6), sizeof loop6) == 0;
    ::close(probe);
    if (!hasIPv6) {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    start("127.0.0.1");
    // A list naming only IPv4 addresses gives an IPv4-only listener, so a client on ::1 cannot
    // connect.
    EXPECT_FALSE(HttpClient(port, "[::1]").post("/check", "abc")) << "IPv4 only";
    server.stop();
    ASSERT_TRUE(server.start(port, AccessPolicy("127.0.0.1, ::1", {})));
    const auto over6 = HttpClient(port, "[::1]").post("/check", "abc");
    ASSERT_TRUE(over6);
    EXPECT_EQ(over6->body, "got 3");
    EXPECT_EQ(handler.last.remoteAddress, "::1");
    EXPECT_TRUE(served()) << "and IPv4 as before";
    EXPECT_EQ(handler.last.remoteAddress, "127.0.0.1");
}

TEST(AccessPolicy, AddressesAndNetworks) {
    // Entries are separated by commas, semicolons or spaces; entries that do not parse are
    // collected in order and skipped.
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
    // An empty list allows no address.
    EXPECT_EQ(AccessPolicy("", {}).check("127.0.0.1", {}), AccessPolicy::Verdict::AddressRefused);
    // True here because the list has IPv6 entries (::1 and fc00::/7); a list of IPv4 entries alone
    // gives false.
    EXPECT_TRUE(policy.namesIPv6());
    EXPECT_FALSE(AccessPolicy("127.0.0.1, 10.0.0.0/8", {}).namesIPv6());
}

} // namespace
