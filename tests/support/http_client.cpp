/*
 * A libcurl test client with one easy handle per object, which every request reuses. post,
 * postChunked, get and send all funnel into perform. perform resets the handle, sets the URL,
 * timeout, optional source address, callbacks, headers and method, then runs the transfer. A
 * transfer that fails returns nullopt; otherwise the status, body and headers of the last answer
 * come back. Body feeds a chunked upload to curl in pieces of at most 4096 bytes.
 */
#include "support/http_client.h"

#include <algorithm>
#include <curl/curl.h>
#include <mutex>
#include <strings.h>

namespace {

// Returning the full byte count tells curl that everything was taken; returning less would make
// curl abort the transfer.
size_t appendBody(char* data, size_t size, size_t count, void* into) {
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

// Header lines of the last answer only: curl hands over those of a 100 Continue too.
size_t appendHeader(char* data, size_t size, size_t count, void* into) {
    auto* headers = static_cast<HttpHeaders*>(into);
    std::string line(data, size * count);
    // A status line marks the start of an answer, so headers kept from an earlier answer such as
    // 100 Continue are dropped.
    if (line.rfind("HTTP/", 0) == 0) {
        headers->clear();
        return size * count;
    }
    const size_t colon = line.find(':');
    // Lines without a colon, such as the blank line ending the headers, are skipped. For
    // "Content-Type: text/plain\r\n" the pair stored is ("Content-Type", "text/plain").
    if (colon != std::string::npos) {
        const auto trim = [](std::string s) {
            const size_t first = s.find_first_not_of(" \t\r\n");
            const size_t last = s.find_last_not_of(" \t\r\n");
            // An all-whitespace part trims to an empty string.
            return first == std::string::npos ? std::string() : s.substr(first, last - first + 1);
        };
        headers->emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
    return size * count;
}

} // namespace

// Points at the caller's body without owning it. sent is how many bytes curl has already been
// handed.
struct HttpClient::Body {
    const std::string* text;
    size_t sent = 0;
    static size_t read(char* buffer, size_t size, size_t count, void* self) {
        auto* body = static_cast<Body*>(self);
        // Small pieces, so a body of some size goes as many chunks.
        const size_t n = std::min({size * count, body->text->size() - body->sent, size_t(4096)});
        // Once sent reaches the size, n is 0, which curl takes as the end of the body. A
        // 10000-byte body goes as 4096, 4096 and 1808 bytes.
        body->text->copy(buffer, n, body->sent);
        body->sent += n;
        return n;
    }
};

std::string HttpAnswer::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        // strcasecmp compares without letter case, and the first matching header wins.
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return {};
}

HttpClient::HttpClient(int port, std::string host)
    : m_base("http://" + host + ":" + std::to_string(port)) {
    static std::once_flag initialised;
    // call_once runs the process-wide curl initialisation a single time, however many clients are
    // built.
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    m_curl = curl_easy_init();
}

HttpClient::~HttpClient() {
    curl_easy_cleanup(static_cast<CURL*>(m_curl));
}

std::optional<HttpAnswer> HttpClient::post(const std::string& path, const std::string& body,
                                           const HttpHeaders& headers,
                                           const std::string& contentType) {
    HttpHeaders all = headers;
    // Content-Type is added after the caller's headers.
    all.emplace_back("Content-Type", contentType);
    return perform("POST", path, all, &body, false);
}

std::optional<HttpAnswer> HttpClient::postChunked(const std::string& path, const std::string& body,
                                                  const HttpHeaders& headers) {
    HttpHeaders all = headers;
    // With this header and a read callback, curl sends the body in chunks without a length.
    all.emplace_back("Transfer-Encoding", "chunked");
    return perform("POST", path, all, &body, true);
}

std::optional<HttpAnswer> HttpClient::get(const std::string& path, const HttpHeaders& headers) {
    return perform("GET", path, headers, nullptr, false);
}

std::optional<HttpAnswer> HttpClient::send(const std::string& method, const std::string& path,
                                           const HttpHeaders& headers) {
    return perform(method, path, headers, nullptr, false);
}

std::optional<HttpAnswer> HttpClient::perform(const std::string& method, const std::string& path,
                                              const HttpHeaders& headers, const std::string* body,
                                              bool chunked) {
    CURL* curl = static_cast<CURL*>(m_curl);
    // Clears the options of the previous request, such as POSTFIELDS or CUSTOMREQUEST, while the
    // handle keeps its open connections for reuse.
    curl_easy_reset(curl);
    const std::string url = m_base + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // NOSIGNAL makes curl enforce timeouts without signals, which multithreaded programs need.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(m_timeout.count()));
    curl_easy_setopt(curl, CURLOPT_TCP_NODELAY, 1L);
    if (!m_local.empty()) {
        // The "host!" prefix tells curl the value is an address rather than an interface name.
        curl_easy_setopt(curl, CURLOPT_INTERFACE, ("host!" + m_local).c_str());
    }
    HttpAnswer answer;
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &appendHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &answer.headers);

    // An empty Expect header stops curl from adding its default Expect: 100-continue.
    curl_slist* list = curl_slist_append(nullptr, "Expect:"); // no 100 Continue round trip
    for (const auto& [name, value] : headers) {
        list = curl_slist_append(list, (name + ": " + value).c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
    // reader and body must outlive curl_easy_perform; both do, since the call blocks until the
    // transfer ends.
    Body reader{body};
    if (method == "POST" && chunked) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, &Body::read);
        curl_easy_setopt(curl, CURLOPT_READDATA, &reader);
    } else if (method == "POST") {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // POSTFIELDS uses the caller's bytes during the transfer; the explicit size lets a body
        // contain zero bytes.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body->size()));
    } else if (method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    const CURLcode done = curl_easy_perform(curl);
    // Freed only after the transfer, since curl reads the list while it sends.
    curl_slist_free_all(list);
    if (done != CURLE_OK) {
        return std::nullopt;
    }
    // The status is read only after a completed transfer; a failure returns before it.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    return answer;
}
