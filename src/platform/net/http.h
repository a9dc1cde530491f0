#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace engine::net {

// One HTTP request. Header names are given as they are sent.
struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The body is sent gzip'd, with Content-Encoding: gzip.
    bool gzip_body = false;
    // Seconds to wait for the connection, and for the whole exchange.
    double connect_timeout = 5.0;
    double total_timeout = 15.0;
    // Asked now and then while the request runs; true stops it (reported as no answer).
    std::function<bool()> abort;
    // For a client that answers later (the browser's): requests of the same method, address
    // and key are one request asked again (a batch's id, whose body's send time changes).
    std::string key;
};

struct HttpReply {
    // The answer's status; 0 when there was no answer (no connection, a timeout, a reset).
    int status = 0;
    // Header values by lower-case name (the last one given wins).
    std::map<std::string, std::string> headers;
    std::string body;
    // Why there was no answer, for the log.
    std::string error;
    // The browser's client never waits: true while the request is under way. The caller asks
    // again later with the same method and address and gets the answer once it came.
    bool pending = false;

    // Seconds from the Retry-After header when it holds a whole number of seconds, else -1.
    double retry_after() const;
    std::string header(const std::string& lower_name) const;
};

// Sends HTTP requests, one at a time. The game's builds that have no network leave the
// implementation out and pass none.
class HttpClient {
  public:
    virtual ~HttpClient() = default;
    virtual HttpReply send(const HttpRequest& request) = 0;
};

// The client of this build: certificates verified, plain HTTP and HTTPS only, no redirects (in
// the browser: its fetch, which answers `pending` until the answer came). Null when the build
// has no network.
std::unique_ptr<HttpClient> make_http_client();

}  // namespace engine::net
