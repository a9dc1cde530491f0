#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>

#include "platform/net/gzip.h"
#include "platform/net/http.h"

namespace engine::net {

namespace {

size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<HttpReply*>(user);
    // An answer's body is only ever small here (a settings file is at most 1 MiB); past 4 MiB the
    // transfer is stopped and reported as no answer.
    constexpr size_t kMaxBody = 4u << 20;
    // Returning fewer bytes than offered makes libcurl fail the transfer. The test comes before
    // the append, so the body never grows past the limit.
    if (reply->body.size() + size * count > kMaxBody) return 0;
    reply->body.append(data, size * count);
    return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<HttpReply*>(user);
    // libcurl passes one header line a call, without a terminating zero, so the length must come
    // from size * count.
    std::string line(data, size * count);
    const auto colon = line.find(':');
    if (colon == std::string::npos) {
        // A new status line (after a 100 Continue): forget the headers before it.
        if (line.rfind("HTTP/", 0) == 0) reply->headers.clear();
        return size * count;
    }
    std::string name = line.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string value = line.substr(colon + 1);
    // "Retry-After: 120\r\n" is stored as "retry-after" with the value "120". The split is at the
    // first colon, so later colons stay in the value.
    const auto first = value.find_first_not_of(" \t");
    const auto last = value.find_last_not_of(" \t\r\n");
    value = first == std::string::npos ? std::string() : value.substr(first, last - first + 1);
    reply->headers[name] = value;
    return size * count;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* request = static_cast<const HttpRequest*>(user);
    // A nonzero result makes libcurl end the transfer with an error, which send reports with
    // status 0.
    return request->abort && request->abort() ? 1 : 0;
}

// libcurl, loaded when the first client is made: a run that never talks to a server (a sim, the
// bot, the store inspector) does not pay for loading it and the dozens of libraries it needs.
struct Curl {
    CURLcode (*global_init)(long);
    CURL* (*easy_init)();
    void (*easy_cleanup)(CURL*);
    void (*easy_reset)(CURL*);
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...);
    CURLcode (*easy_perform)(CURL*);
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...);
    const char* (*easy_strerror)(CURLcode);
    curl_slist* (*slist_append)(curl_slist*, const char*);
    void (*slist_free_all)(curl_slist*);
    std::string error;  // why it could not be loaded; empty once loaded
};

template <class F>
bool resolve(void* library, const char* name, F& function, std::string& error) {
    void* symbol = dlsym(library, name);
    if (symbol == nullptr) {
        error = std::string("libcurl has no ") + name;
        return false;
    }
    function = reinterpret_cast<F>(symbol);
    return true;
}

const Curl& curl() {
    static const Curl loaded = [] {
        Curl c{};
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            const char* why = dlerror();
            c.error = std::string("libcurl could not be loaded: ") + (why ? why : "unknown");
            return c;
        }
        std::string& e = c.error;
        if (resolve(library, "curl_global_init", c.global_init, e) &&
            resolve(library, "curl_easy_init", c.easy_init, e) &&
            resolve(library, "curl_easy_cleanup", c.easy_cleanup, e) &&
            resolve(library, "curl_easy_reset", c.easy_reset, e) &&
            resolve(library, "curl_easy_setopt", c.easy_setopt, e) &&
            resolve(library, "curl_easy_perform", c.easy_perform, e) &&
            resolve(library, "curl_easy_getinfo", c.easy_getinfo, e) &&
            resolve(library, "curl_easy_strerror", c.easy_strerror, e) &&
            resolve(library, "curl_slist_append", c.slist_append, e) &&
            resolve(library, "curl_slist_free_all", c.slist_free_all, e)) {
            c.global_init(CURL_GLOBAL_DEFAULT);
        }
        return c;  // the library stays loaded for the process
    }();
    return loaded;
}

class CurlClient final : public HttpClient {
  public:
    CurlClient() : lib_(curl()) {
        if (lib_.error.empty()) curl_ = lib_.easy_init();
    }
    ~CurlClient() override {
        if (curl_) lib_.easy_cleanup(curl_);
    }

    HttpReply send(const HttpRequest& request) override {
        HttpReply reply;
        if (!lib_.error.empty()) {
            reply.error = lib_.error;
            return reply;
        }
        if (!curl_) {
            reply.error = "the HTTP client could not be made";
            return reply;
        }
        std::string body = request.body;
        if (request.gzip_body && !gzip(request.body, body)) {
            reply.error = "the body could not be compressed";
            return reply;
        }
        CURL* c = curl_;
        lib_.easy_reset(c);
        lib_.easy_setopt(c, CURLOPT_URL, request.url.c_str());
        lib_.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
        lib_.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        lib_.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        // Certificates are always checked; there is no switch to turn that off.
        lib_.easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
        lib_.easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
        lib_.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS,
                         std::max(1L, static_cast<long>(request.connect_timeout * 1000)));
        lib_.easy_setopt(c, CURLOPT_TIMEOUT_MS,
                         std::max(1L, static_cast<long>(request.total_timeout * 1000)));
        lib_.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
        lib_.easy_setopt(c, CURLOPT_WRITEDATA, &reply);
        lib_.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
        lib_.easy_setopt(c, CURLOPT_HEADERDATA, &reply);
        if (request.abort) {
            lib_.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
            lib_.easy_setopt(c, CURLOPT_XFERINFODATA, &request);
            lib_.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        }
        curl_slist* headers = nullptr;
        for (const auto& [name, value] : request.headers)
            headers = lib_.slist_append(headers, (name + ": " + value).c_str());
        if (request.gzip_body) headers = lib_.slist_append(headers, "Content-Encoding: gzip");
        // No "Expect: 100-continue" round trip before a body.
        headers = lib_.slist_append(headers, "Expect:");
        lib_.easy_setopt(c, CURLOPT_HTTPHEADER, headers);
        if (request.method == "POST") {
            lib_.easy_setopt(c, CURLOPT_POST, 1L);
            lib_.easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
            lib_.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        } else if (request.method != "GET") {
            lib_.easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        const CURLcode rc = lib_.easy_perform(c);
        lib_.slist_free_all(headers);
        if (rc != CURLE_OK) {
            reply.status = 0;
            reply.error = lib_.easy_strerror(rc);
            reply.headers.clear();
            reply.body.clear();
            return reply;
        }
        long status = 0;
        lib_.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
        reply.status = static_cast<int>(status);
        return reply;
    }

  private:
    const Curl& lib_;
    CURL* curl_ = nullptr;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client() {
    return std::make_unique<CurlClient>();
}

}  // namespace engine::net
