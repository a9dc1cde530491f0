#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kivra::backend {

// One HTTP request as the collector's handlers see it. Header names are matched without regard
// to case.
struct HttpRequest {
    std::string method;
    std::string path;
    std::string query;  // what follows '?' in the target, as it came
    std::string body;
    std::string remote_addr;
    std::vector<std::pair<std::string, std::string>> headers;

    bool has_header(const std::string& name) const;
    // The first value of the header, or an empty text.
    std::string get_header_value(const std::string& name) const;
    // The first value of the query's parameter, %XX and '+' decoded, or an empty text.
    std::string query_value(const std::string& name) const;
};

// A strong entity tag for a body: a quoted 64-bit FNV-1a of its bytes, so that a client's
// If-None-Match finds an unchanged body without a second copy of it.
std::string EntityTag(const std::string& content);

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    void set_header(const std::string& name, const std::string& value);
    void set_content(std::string content, const std::string& type);
};

struct HttpServerOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::size_t max_body_bytes = 1u << 20;
    // A request's header must arrive within this, its body within the next; an idle kept-alive
    // connection is closed after `idle_seconds`.
    double header_seconds = 5;
    double body_seconds = 10;
    double idle_seconds = 30;
    // Open connections from one address (more are closed at once), and in all.
    int max_per_address = 256;
    int max_connections = 60000;
    // Threads that run the handlers (which may wait on the stream) and threads for the sockets.
    int handler_threads = 32;
    int io_threads = 2;
};

// An event-driven HTTP/1.1 server on Boost.Beast and Asio: a few threads serve every open
// connection, reading and writing without blocking, with a timeout on each stage; the handlers
// run on a pool of their own, so a handler that waits holds no socket thread. A handler may
// be called from several threads at once.
class HttpServer {
  public:
    using Handler = std::function<void(const HttpRequest&, HttpResponse&)>;
    // Called before routing; true: the response is complete, no handler runs.
    using PreRouting = std::function<bool(const HttpRequest&, HttpResponse&)>;

    explicit HttpServer(HttpServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    void Route(const std::string& method, const std::string& path, Handler handler);
    void SetPreRouting(PreRouting pre) { pre_ = std::move(pre); }

    // Binds; returns the port, or -1 with the reason in `error`.
    int Bind(std::string& error);
    // Serves until Stop (from any thread).
    void Run();
    void Stop();

    struct Impl;

  private:
    HttpServerOptions options_;
    std::map<std::pair<std::string, std::string>, Handler> routes_;
    PreRouting pre_;
    std::shared_ptr<Impl> impl_;
};

}  // namespace kivra::backend
