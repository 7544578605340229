#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A real HTTP client for the tests (libcurl): one connection to a server on the loopback,
// kept alive between requests for as long as the server keeps it. Not thread-safe: one client
// per thread.
using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpAnswer {
    long status = 0;
    std::string body;
    HttpHeaders headers;
    // The first header of that name (letter case ignored); empty when there is none.
    std::string header(const std::string& name) const;
};

class HttpClient {
public:
    explicit HttpClient(int port, std::string host = "127.0.0.1");
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // nullopt when no answer came (refused, cut, timed out).
    std::optional<HttpAnswer> post(const std::string& path, const std::string& body,
                                   const HttpHeaders& headers = {},
                                   const std::string& contentType = "application/json");
    // The body sent in chunks (Transfer-Encoding: chunked).
    std::optional<HttpAnswer> postChunked(const std::string& path, const std::string& body,
                                          const HttpHeaders& headers = {});
    std::optional<HttpAnswer> get(const std::string& path, const HttpHeaders& headers = {});
    // Any other method, without a body.
    std::optional<HttpAnswer> send(const std::string& method, const std::string& path,
                                   const HttpHeaders& headers = {});

    // For each whole request; 10 s by default.
    void setTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }
    // Connects from this loopback address (127.0.0.2, …) instead of the system's choice.
    void setLocalAddress(const std::string& address) { m_local = address; }

private:
    struct Body;
    std::optional<HttpAnswer> perform(const std::string& method, const std::string& path,
                                      const HttpHeaders& headers, const std::string* body,
                                      bool chunked);

    void* m_curl;
    std::string m_base;
    std::string m_local;
    std::chrono::milliseconds m_timeout{10000};
};
