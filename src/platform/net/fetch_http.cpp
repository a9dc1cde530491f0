// The browser's HTTP client: the page's fetch, which never blocks the game. A request starts
// a fetch and answers `pending`; asked again (same method, address and key) it answers pending
// until the fetch is over, then gives its answer once. One request at a time per client.
//
// Once the page is being left (pagehide), fetches go with keepalive, so that the browser
// finishes them after the page is gone; a request under way without it is sent again with it
// (the collector keeps one copy of a batch by its id). The page's leaving also tells the game
// (kivra_web_net_leaving), whose analytics sender then sends what is queued at once.
#include <emscripten.h>

#include <optional>
#include <string>

#include "platform/net/gzip.h"
#include "platform/net/http.h"

namespace {

// clang-format off
// Starts a fetch; returns its number. `headers` holds "name\nvalue\n" pairs.
EM_JS(int, kivra_fetch_start,
      (const char* method, const char* url, const char* headers, const char* body, int body_len,
       int timeout_ms),
      {
          var net = Module.kivraNet;
          if (!net) {
              net = Module.kivraNet = {next : 1, requests : {}, leaving : false, sent : 0};
              if (typeof window !== 'undefined') {
                  window.addEventListener('pagehide', function() {
                      net.leaving = true;
                      if (Module._kivra_web_net_leaving) Module._kivra_web_net_leaving();
                  });
                  // Back from the browser's page cache: the page lives on.
                  window.addEventListener('pageshow', function() { net.leaving = false; });
              }
          }
          var id = net.next++;
          var r = {done : false, status : 0, headers : null, body : null, error : null};
          net.requests[id] = r;
          var h = new Headers();
          var lines = UTF8ToString(headers).split('\n');
          for (var i = 0; i + 1 < lines.length; i += 2) h.append(lines[i], lines[i + 1]);
          var init = {
              method : UTF8ToString(method),
              headers : h,
              credentials : 'omit',
              redirect : 'error',
              cache : 'no-store',
              // The browser takes at most 64 KiB of kept-alive bodies at once.
              keepalive : net.leaving && body_len < 60000
          };
          if (body_len > 0) init.body = HEAPU8.slice(body, body + body_len);
          if (typeof AbortController !== 'undefined') {
              var abort = new AbortController();
              init.signal = abort.signal;
              setTimeout(function() { abort.abort(); }, timeout_ms);
          }
          var encode = function(text) { return new TextEncoder().encode(text); };
          net.sent++;
          fetch(UTF8ToString(url), init)
              .then(function(res) {
                  var pairs = [];
                  res.headers.forEach(function(v, k) { pairs.push(k + '\n' + v); });
                  r.headers = encode(pairs.join('\n'));
                  r.status = res.status;
                  return res.arrayBuffer();
              })
              .then(function(buf) {
                  r.body = new Uint8Array(buf);
                  r.done = true;
              })
              .catch(function(e) {
                  r.status = 0;
                  r.body = null;
                  r.error = encode(String((e && (e.message || e.name)) || e));
                  r.done = true;
              });
          return id;
      });

// -1 while under way; else the status (0: no answer).
EM_JS(int, kivra_fetch_status, (int id), {
    var r = Module.kivraNet && Module.kivraNet.requests[id];
    if (!r) return 0;
    return r.done ? r.status : -1;
});

// The bytes of an answer's part: 0 headers, 1 body, 2 error.
EM_JS(int, kivra_fetch_size, (int id, int part), {
    var r = Module.kivraNet.requests[id];
    var bytes = part == 0 ? r.headers : part == 1 ? r.body : r.error;
    return bytes ? bytes.length : 0;
});

EM_JS(void, kivra_fetch_copy, (int id, int part, char* out), {
    var r = Module.kivraNet.requests[id];
    var bytes = part == 0 ? r.headers : part == 1 ? r.body : r.error;
    if (bytes) HEAPU8.set(bytes, out);
});

EM_JS(void, kivra_fetch_forget, (int id), {
    if (Module.kivraNet) delete Module.kivraNet.requests[id];
});

EM_JS(int, kivra_fetch_leaving, (), { return Module.kivraNet && Module.kivraNet.leaving ? 1 : 0; });
// clang-format on

}  // namespace

namespace engine::net {

namespace {

constexpr int kMaxBody = 4 << 20;

std::string part(int id, int which) {
    std::string out(static_cast<std::size_t>(kivra_fetch_size(id, which)), '\0');
    if (!out.empty()) kivra_fetch_copy(id, which, out.data());
    return out;
}

class FetchHttpClient : public HttpClient {
  public:
    ~FetchHttpClient() override {
        if (flight_) kivra_fetch_forget(flight_->id);
    }

    HttpReply send(const HttpRequest& request) override {
        const std::string key = request.method + ' ' + request.url + ' ' + request.key;
        if (flight_ && flight_->key != key) {
            // Another request is under way: this one waits for it, unless the page is going.
            if (kivra_fetch_status(flight_->id) < 0 && !kivra_fetch_leaving()) return pending();
            drop();
        }
        // The page is going: what is under way goes again, kept alive.
        if (flight_ && !flight_->kept_alive && kivra_fetch_leaving() &&
            kivra_fetch_status(flight_->id) < 0)
            drop();
        if (!flight_) {
            start(request, key);
            return pending();
        }
        const int status = kivra_fetch_status(flight_->id);
        if (status < 0) return pending();
        HttpReply reply;
        reply.status = status;
        if (status == 0) {
            reply.error = "no answer (" + part(flight_->id, 2) + ")";
        } else if (kivra_fetch_size(flight_->id, 1) > kMaxBody) {
            reply.status = 0;
            reply.error = "the answer is larger than 4 MiB";
        } else {
            reply.body = part(flight_->id, 1);
            const std::string headers = part(flight_->id, 0);
            // "name\nvalue\n...": the browser gives names in lower case.
            std::size_t at = 0;
            while (at < headers.size()) {
                const std::size_t name_end = headers.find('\n', at);
                if (name_end == std::string::npos) break;
                std::size_t value_end = headers.find('\n', name_end + 1);
                if (value_end == std::string::npos) value_end = headers.size();
                reply.headers[headers.substr(at, name_end - at)] =
                    headers.substr(name_end + 1, value_end - name_end - 1);
                at = value_end + 1;
            }
        }
        drop();
        return reply;
    }

  private:
    struct Flight {
        std::string key;
        int id = 0;
        bool kept_alive = false;
    };

    static HttpReply pending() {
        HttpReply reply;
        reply.pending = true;
        reply.error = "under way";
        return reply;
    }

    void drop() {
        kivra_fetch_forget(flight_->id);
        flight_.reset();
    }

    void start(const HttpRequest& request, const std::string& key) {
        std::string headers;
        for (const auto& [name, value] : request.headers) headers += name + '\n' + value + '\n';
        std::string zipped;
        const std::string* body = &request.body;
        if (request.gzip_body && gzip(request.body, zipped)) {
            headers += "Content-Encoding\ngzip\n";
            body = &zipped;
        }
        const int timeout_ms = static_cast<int>(request.total_timeout * 1000.0);
        flight_ = Flight{key, 0, kivra_fetch_leaving() != 0};
        flight_->id =
            kivra_fetch_start(request.method.c_str(), request.url.c_str(), headers.c_str(),
                              body->data(), static_cast<int>(body->size()), timeout_ms);
    }

    std::optional<Flight> flight_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client() {
    return std::make_unique<FetchHttpClient>();
}

}  // namespace engine::net
