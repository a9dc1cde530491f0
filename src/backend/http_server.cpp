#include "backend/http_server.h"

#include <strings.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

namespace kivra::backend {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

bool HttpRequest::has_header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return true;
    return false;
}

std::string HttpRequest::get_header_value(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
    return {};
}

std::string HttpRequest::query_value(const std::string& name) const {
    auto decode = [](std::string_view in) {
        std::string out;
        for (std::size_t i = 0; i < in.size(); ++i) {
            const char c = in[i];
            auto digit = [](char h) -> int {
                if (h >= '0' && h <= '9') return h - '0';
                if (h >= 'a' && h <= 'f') return h - 'a' + 10;
                if (h >= 'A' && h <= 'F') return h - 'A' + 10;
                return -1;
            };
            if (c == '+') {
                out += ' ';
            } else if (c == '%' && i + 2 < in.size() && digit(in[i + 1]) >= 0 &&
                       digit(in[i + 2]) >= 0) {
                out += static_cast<char>(digit(in[i + 1]) * 16 + digit(in[i + 2]));
                i += 2;
            } else {
                out += c;
            }
        }
        return out;
    };
    std::string_view rest(query);
    while (!rest.empty()) {
        const std::size_t amp = rest.find('&');
        const std::string_view pair = rest.substr(0, amp);
        rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
        const std::size_t eq = pair.find('=');
        if (decode(pair.substr(0, eq)) != name) continue;
        return eq == std::string_view::npos ? std::string() : decode(pair.substr(eq + 1));
    }
    return {};
}

std::string EntityTag(const std::string& content) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : content) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char text[24];
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(h));
    return text;
}

void HttpResponse::set_header(const std::string& name, const std::string& value) {
    for (auto& [k, v] : headers) {
        if (strcasecmp(k.c_str(), name.c_str()) == 0) {
            v = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

void HttpResponse::set_content(std::string content, const std::string& type) {
    body = std::move(content);
    set_header("Content-Type", type);
}

struct HttpServer::Impl {
    explicit Impl(const HttpServerOptions& o)
        : options(o), handlers(static_cast<std::size_t>(o.handler_threads)), acceptor(io) {}
    ~Impl() {
        handlers.join();
        acceptor.close();
    }

    // In this order: the connections (owned by the io context's pending work) are destroyed
    // with it, before the bookkeeping they report to on their way out.
    const HttpServerOptions& options;
    std::mutex mutex;
    std::unordered_map<std::string, int> per_address;
    int open = 0;
    std::function<void(const HttpRequest&, HttpResponse&)> dispatch;
    asio::thread_pool handlers;
    asio::io_context io;
    tcp::acceptor acceptor;

    bool admit(const std::string& address) {
        std::lock_guard lock(mutex);
        if (open >= options.max_connections) return false;
        int& n = per_address[address];
        if (n >= options.max_per_address) return false;
        ++n;
        ++open;
        return true;
    }
    void leave(const std::string& address) {
        std::lock_guard lock(mutex);
        --open;
        auto it = per_address.find(address);
        if (it != per_address.end() && --it->second <= 0) per_address.erase(it);
    }
};

namespace {

std::chrono::steady_clock::duration seconds(double s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(s));
}

class Session : public std::enable_shared_from_this<Session> {
  public:
    Session(tcp::socket socket, HttpServer::Impl* impl, std::string address)
        : stream_(std::move(socket)), impl_(impl), address_(std::move(address)) {}
    ~Session() { impl_->leave(address_); }

    void start() { read(impl_->options.header_seconds); }

  private:
    void read(double wait) {
        parser_.emplace();
        parser_->body_limit(impl_->options.max_body_bytes);
        parser_->header_limit(16 * 1024);
        stream_.expires_after(seconds(wait));
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                    self->on_header(ec);
                                });
    }

    void on_header(beast::error_code ec) {
        if (ec) return fail(ec);
        stream_.expires_after(seconds(impl_->options.body_seconds));
        http::async_read(
            stream_, buffer_, *parser_,
            [self = shared_from_this()](beast::error_code e, std::size_t) { self->on_body(e); });
    }

    void fail(beast::error_code ec) {
        if (ec == http::error::body_limit) return refuse(413, "the body is larger than 1 MiB");
        if (ec == http::error::header_limit) return refuse(431, "the header is too large");
        if (ec.category() == http::make_error_code(http::error::bad_method).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message)
            return refuse(400, "the request is not HTTP/1.1 the collector reads");
        // A timeout, a closed or reset connection: nothing to answer.
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    }

    void refuse(int status, const std::string& what) {
        HttpResponse res;
        res.status = status;
        res.set_content("{\"error\":\"" + what + "\"}", "application/json");
        write(res, /*keep_alive=*/false);
    }

    void on_body(beast::error_code ec) {
        if (ec) return fail(ec);
        auto& message = parser_->get();
        auto req = std::make_shared<HttpRequest>();
        req->method = std::string(message.method_string());
        const std::string_view target(message.target().data(), message.target().size());
        const std::size_t mark = target.find('?');
        req->path = std::string(target.substr(0, mark));
        if (mark != std::string_view::npos) req->query = std::string(target.substr(mark + 1));
        req->remote_addr = address_;
        for (const auto& field : message)
            req->headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        req->body = std::move(message.body());
        const bool keep_alive = message.keep_alive();
        // The handler may wait (for the stream's acknowledgement): it runs on the handlers'
        // pool, and the answer comes back to this connection's strand.
        asio::post(impl_->handlers, [self = shared_from_this(), req, keep_alive] {
            HttpResponse res;
            try {
                self->impl_->dispatch(*req, res);
            } catch (const std::exception&) {
                res = HttpResponse{};
                res.status = 500;
                res.set_content("{\"error\":\"internal error\"}", "application/json");
            }
            asio::post(self->stream_.get_executor(),
                       [self, res = std::move(res), keep_alive] { self->write(res, keep_alive); });
        });
    }

    void write(const HttpResponse& r, bool keep_alive) {
        auto res = std::make_shared<http::response<http::string_body>>();
        res->version(11);
        res->result(static_cast<unsigned>(r.status));
        for (const auto& [k, v] : r.headers) res->set(k, v);
        res->body() = r.body;
        res->keep_alive(keep_alive);
        res->prepare_payload();
        stream_.expires_after(seconds(impl_->options.body_seconds));
        http::async_write(
            stream_, *res,
            [self = shared_from_this(), res, keep_alive](beast::error_code ec, std::size_t) {
                if (ec || !keep_alive) {
                    beast::error_code ignored;
                    self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
                    return;
                }
                self->read(self->impl_->options.idle_seconds);
            });
    }

    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    HttpServer::Impl* impl_;  // outlives every connection (they end with its io context)
    std::string address_;
};

void accept(HttpServer::Impl* impl) {
    impl->acceptor.async_accept(
        asio::make_strand(impl->io), [impl](beast::error_code ec, tcp::socket socket) {
            if (ec) {
                if (ec == asio::error::operation_aborted) return;
                // Out of descriptors, say: the listener goes on after a breath.
                auto timer = std::make_shared<asio::steady_timer>(impl->io);
                timer->expires_after(std::chrono::milliseconds(50));
                timer->async_wait([impl, timer](beast::error_code) { accept(impl); });
                return;
            }
            beast::error_code e;
            const auto endpoint = socket.remote_endpoint(e);
            const std::string address = e ? std::string("?") : endpoint.address().to_string();
            if (impl->admit(address)) {
                socket.set_option(tcp::no_delay(true), e);
                std::make_shared<Session>(std::move(socket), impl, address)->start();
            } else {
                socket.close(e);  // past the cap for its address, or in all
            }
            accept(impl);
        });
}

}  // namespace

HttpServer::HttpServer(HttpServerOptions options)
    : options_(std::move(options)), impl_(std::make_shared<Impl>(options_)) {
    impl_->dispatch = [this](const HttpRequest& req, HttpResponse& res) {
        if (pre_ && pre_(req, res)) return;
        const auto it = routes_.find({req.method, req.path});
        if (it == routes_.end()) {
            res.status = 404;
            res.set_content("{\"error\":\"no such address\"}", "application/json");
            return;
        }
        it->second(req, res);
    };
}

HttpServer::~HttpServer() {
    Stop();
    impl_->handlers.join();
    impl_.reset();
}

void HttpServer::Route(const std::string& method, const std::string& path, Handler handler) {
    routes_[{method, path}] = std::move(handler);
}

int HttpServer::Bind(std::string& error) {
    beast::error_code ec;
    const auto address = asio::ip::make_address(options_.host, ec);
    if (ec) {
        error = "not an address: " + options_.host;
        return -1;
    }
    const tcp::endpoint endpoint(address, static_cast<unsigned short>(options_.port));
    auto& a = impl_->acceptor;
    a.open(endpoint.protocol(), ec);
    if (!ec) a.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) a.bind(endpoint, ec);
    if (!ec) a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = ec.message();
        return -1;
    }
    return a.local_endpoint().port();
}

void HttpServer::Run() {
    accept(impl_.get());
    std::vector<std::thread> threads;
    for (int i = 1; i < options_.io_threads; ++i) threads.emplace_back([this] { impl_->io.run(); });
    impl_->io.run();
    for (auto& t : threads) t.join();
}

void HttpServer::Stop() {
    impl_->io.stop();
}

}  // namespace kivra::backend
